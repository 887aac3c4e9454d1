// Validates one glTF file with the Khronos validator: node validate.mjs PACKAGE_DIR FILE
// Prints the report as JSON and exits 1 when it holds any error or warning, 2 when the file
// cannot be read.
import { createRequire } from 'module';
import { readFile } from 'fs/promises';
import path from 'path';

const [packageDir, file] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const validator = require(packageDir);

let bytes;
try {
  bytes = new Uint8Array(await readFile(file));
} catch (error) {
  console.error(`validate.mjs: cannot read ${file}: ${error.message}`);
  process.exit(2);
}
const folder = path.dirname(file);
const report = await validator.validateBytes(bytes, {
  uri: path.basename(file),
  maxIssues: 100,
  externalResourceFunction: (uri) =>
    readFile(path.join(folder, decodeURIComponent(uri))).then((data) => new Uint8Array(data)),
});
console.log(JSON.stringify(report, null, 1));
const issues = report.issues;
process.exit(issues.numErrors > 0 || issues.numWarnings > 0 ? 1 : 0);
