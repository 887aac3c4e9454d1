#include "model/materials.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/archives.h"
#include "base/log.h"

namespace dravik {

namespace {

// Image programs nest ("addnormals(a, heightmap(b, 4))"); deeper than this is not a real file.
constexpr int kMaxProgramDepth = 16;

struct Token {
  std::string_view text;
  bool lineStart = false;  // a line break (or the start of the text) came before it
  bool quoted = false;
  bool is(char c) const { return !quoted && text.size() == 1 && text[0] == c; }
  bool is(const char* word) const {
    return !quoted && text.size() == std::strlen(word) &&
           ::strncasecmp(text.data(), word, text.size()) == 0;
  }
};

class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next token; false at the end of the text.
  bool next(Token& token) {
    if (pushedBack_) {
      pushedBack_ = false;
      token = last_;
      return true;
    }
    bool lineStart = pos_ == 0;
    if (!skipSpaceAndComments(lineStart)) return false;
    token = Token{};
    token.lineStart = lineStart;
    const char c = text_[pos_];
    if (c == '{' || c == '}' || c == '(' || c == ')' || c == ',') {
      token.text = text_.substr(pos_++, 1);
    } else if (c == '"') {
      const size_t end = text_.find_first_of("\"\n", pos_ + 1);
      const size_t stop = end == std::string_view::npos ? text_.size() : end;
      token.text = text_.substr(pos_ + 1, stop - pos_ - 1);
      token.quoted = true;
      pos_ = stop < text_.size() && text_[stop] == '"' ? stop + 1 : stop;
    } else {
      const size_t start = pos_;
      while (pos_ < text_.size() && !endsWord(pos_)) ++pos_;
      token.text = text_.substr(start, pos_ - start);
    }
    last_ = token;
    return true;
  }

  // The token just read is delivered again by the next call.
  void pushBack() { pushedBack_ = true; }

 private:
  bool endsWord(size_t i) const {
    const char c = text_[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '}' || c == '(' ||
        c == ')' || c == ',' || c == '"')
      return true;
    return c == '/' && i + 1 < text_.size() && (text_[i + 1] == '/' || text_[i + 1] == '*');
  }

  bool skipSpaceAndComments(bool& lineStart) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        lineStart = true;
        ++pos_;
      } else if (static_cast<unsigned char>(c) <= ' ') {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        const size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          pos_ = text_.size();
        } else {
          for (size_t i = pos_; i < end; ++i) lineStart = lineStart || text_[i] == '\n';
          pos_ = end + 2;
        }
      } else {
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Token last_;
  bool pushedBack_ = false;
};

// What an image program draws: its first image, and for bump maps the parts.
struct ImageProgram {
  std::string image;      // the normal map of a bump stage, the image of any other
  std::string heightMap;  // set by heightmap(NAME, scale)
  float heightScale = 0;
};

class MaterialParser {
 public:
  MaterialParser(std::string_view text, const std::string& file, Log& log)
      : tokens_(text), file_(file), log_(log) {}

  // The next declaration; false at the end of the text.
  bool nextDeclaration(MaterialMaps& material) {
    Token token;
    while (tokens_.next(token)) {
      if (token.is('{')) {
        skipBlock();  // a block without a name
        continue;
      }
      if (token.is('}') || token.is('(') || token.is(')') || token.is(',')) continue;
      const bool table = token.is("table");
      if (token.is("material") || table) {
        if (!tokens_.next(token)) return false;
      }
      const std::string name(token.text);
      Token open;
      if (!tokens_.next(open)) return false;
      if (!open.is('{')) {  // a word without a body: not a declaration
        tokens_.pushBack();
        continue;
      }
      if (table) {
        skipBlock();
        continue;
      }
      material = MaterialMaps{};
      material.name = name;
      readBody(material);
      return true;
    }
    return false;
  }

 private:
  // Reads up to the brace that closes the body (or the end of the text).
  void readBody(MaterialMaps& m) {
    Token token;
    while (tokens_.next(token)) {
      if (token.is('}')) return;
      if (token.is('{')) {
        readStage(m);
      } else if (token.is("diffusemap")) {
        setOnce(m.diffuse, readProgram(0).image);
      } else if (token.is("specularmap")) {
        setOnce(m.specular, readProgram(0).image);
      } else if (token.is("bumpmap")) {
        setBump(m, readProgram(0));
      } else if (!token.quoted && token.text.size() == 1) {
        continue;  // punctuation
      } else {
        skipRestOfLine();
      }
    }
    log_.text("material " + m.name + " in " + file_ + ": no closing brace\n");
  }

  // A stage in braces: "blend <role>" and "map <program>", the rest passed over.
  void readStage(MaterialMaps& m) {
    enum class Role { none, diffuse, bump, specular } role = Role::none;
    ImageProgram map;
    bool haveMap = false;
    Token token;
    while (tokens_.next(token)) {
      if (token.is('}')) break;
      if (token.is('{')) {
        skipBlock();
      } else if (token.is("blend")) {
        if (!tokens_.next(token)) break;
        if (token.is("diffusemap")) role = Role::diffuse;
        else if (token.is("bumpmap")) role = Role::bump;
        else if (token.is("specularmap")) role = Role::specular;
        else skipRestOfLine();
      } else if (token.is("map") && !haveMap) {
        map = readProgram(0);
        haveMap = true;
      } else if (!token.quoted && token.text.size() == 1) {
        continue;
      } else {
        skipRestOfLine();
      }
    }
    if (!haveMap) return;
    if (role == Role::diffuse) setOnce(m.diffuse, map.image);
    if (role == Role::specular) setOnce(m.specular, map.image);
    if (role == Role::bump) setBump(m, map);
  }

  // A name, or a function of image programs and numbers: "f(a, g(b, 2))".
  ImageProgram readProgram(int depth) {
    ImageProgram program;
    Token token;
    if (!tokens_.next(token)) return program;
    if (!token.quoted && token.text.size() == 1 && std::strchr("{}(),", token.text[0])) {
      tokens_.pushBack();  // no image after the keyword
      return program;
    }
    Token open;
    if (!tokens_.next(open)) {
      program.image = token.text;
      return program;
    }
    if (!open.is('(')) {
      tokens_.pushBack();
      program.image = token.text;
      return program;
    }
    std::vector<ImageProgram> arguments;
    std::vector<std::string> words;
    for (;;) {
      Token t;
      if (!tokens_.next(t) || t.is(')')) break;
      if (t.is('{') || t.is('}')) {  // the call was never closed
        tokens_.pushBack();
        break;
      }
      if (!t.quoted && t.text.size() == 1 && std::strchr("(),", t.text[0])) continue;
      tokens_.pushBack();
      if (depth >= kMaxProgramDepth) {
        tokens_.next(t);  // too deep to be real: the words are passed over
        continue;
      }
      arguments.push_back(readProgram(depth + 1));
    }
    return apply(token, arguments);
  }

  static ImageProgram apply(const Token& function, const std::vector<ImageProgram>& arguments) {
    ImageProgram result;
    if (arguments.empty()) return result;
    if (function.is("heightmap")) {
      result.heightMap = arguments[0].image;
      if (arguments.size() > 1) result.heightScale = std::strtof(arguments[1].image.c_str(), nullptr);
    } else if (function.is("addnormals")) {
      result.image = arguments[0].image;
      const ImageProgram& second = arguments.size() > 1 ? arguments[1] : ImageProgram{};
      result.heightMap = second.heightMap;
      result.heightScale = second.heightScale;
      if (result.heightMap.empty() && result.image.empty()) result.image = second.image;
    } else {
      result = arguments[0];  // makeintensity(), downsize() and the like keep their image
    }
    return result;
  }

  static void setOnce(std::string& slot, const std::string& image) {
    if (slot.empty()) slot = image;
  }

  static void setBump(MaterialMaps& m, const ImageProgram& program) {
    if (!m.normalMap.empty() || !m.heightMap.empty()) return;
    m.normalMap = program.image;
    m.heightMap = program.heightMap;
    m.heightScale = program.heightScale;
  }

  void skipRestOfLine() {
    Token token;
    while (tokens_.next(token)) {
      if (token.lineStart || token.is('{') || token.is('}')) {
        tokens_.pushBack();
        return;
      }
    }
  }

  // Skips to the brace that closes the block just opened.
  void skipBlock() {
    int depth = 1;
    Token token;
    while (depth > 0 && tokens_.next(token)) {
      if (token.is('{')) ++depth;
      if (token.is('}')) --depth;
    }
  }

  Tokens tokens_;
  const std::string& file_;
  Log& log_;
};

}  // namespace

int MaterialTable::parse(std::string_view text, const std::string& file, Log& log,
                         const std::string& archive) {
  MaterialParser parser(text, file, log);
  MaterialMaps material;
  int count = 0;
  while (parser.nextDeclaration(material)) {
    ++count;
    material.file = file;
    material.archive = archive;
    std::string key = archiveKey(material.name);
    auto [it, inserted] = index_.try_emplace(std::move(key), materials_.size());
    if (inserted)
      materials_.push_back(std::move(material));
    else
      materials_[it->second] = std::move(material);
  }
  return count;
}

const MaterialMaps* MaterialTable::find(std::string_view name) const {
  if (index_.empty()) return nullptr;
  const auto found = index_.find(archiveKey(name));
  return found == index_.end() ? nullptr : &materials_[found->second];
}

}  // namespace dravik
