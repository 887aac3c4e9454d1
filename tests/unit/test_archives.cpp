// The archive layer: which archive wins a name, names compared without regard to case or
// separator, stored and deflated entries, and damaged archives (garbled central directory,
// sizes that lie, an entry that inflates past the cap) refused with a log line while the rest
// stays readable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/archives.h"
#include "base/log.h"
#include "pk4_writer.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

using test::ArchiveFile;
using test::writePk4;

class ArchivesTest : public ::testing::Test {
 protected:
  std::string pk4(const std::string& name, const std::vector<ArchiveFile>& files) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(writePk4(path, files)) << path;
    return path;
  }

  std::string contentsOf(const ArchiveSet& set, const std::string& name) {
    std::string bytes;
    return set.read(name, bytes, log_) == EntryRead::read ? bytes : "<" + name + " not read>";
  }

  test::ScratchDir dir_{test::ScratchDir::Cwd::Enter};
  LogCapture log_;
};

TEST_F(ArchivesTest, LaterArchiveByNameWins) {
  // Written out of order, and with mixed case, so neither creation order nor case decides.
  pk4("pak002.pk4", {{"textures/shared.txt", "from 2"}, {"textures/only2.txt", "two"}});
  pk4("PAK001.PK4", {{"textures/shared.txt", "from 1"}, {"textures/only1.txt", "one"}});
  pk4("pak000.pk4", {{"textures/shared.txt", "from 0"}});
  dir_.write("notes.txt", "not an archive, not even looked at");
  std::filesystem::create_directories(dir_.path() / "folder.pk4");  // a folder is no archive

  ArchiveSet set;
  EXPECT_EQ(set.addFolder(dir_.path().string(), log_), 3);
  EXPECT_EQ(contentsOf(set, "textures/shared.txt"), "from 2");
  EXPECT_EQ(contentsOf(set, "textures/only1.txt"), "one");
  EXPECT_EQ(contentsOf(set, "textures/only2.txt"), "two");
  ASSERT_NE(set.archiveOf("textures/shared.txt"), nullptr);
  EXPECT_EQ(*set.archiveOf("textures/shared.txt"), dir_.file("pak002.pk4"));
  EXPECT_EQ(*set.archiveOf("textures/only1.txt"), dir_.file("PAK001.PK4"));
  EXPECT_EQ(set.entryCount(), 3u);
}

TEST_F(ArchivesTest, NamesMatchWithoutRegardToCaseOrSeparator) {
  pk4("pak000.pk4", {{"Models/Monsters/Imp.MD5mesh", "imp"}});
  ArchiveSet set;
  set.addFolder(dir_.path().string(), log_);
  for (const char* asked : {"Models/Monsters/Imp.MD5mesh", "models/monsters/imp.md5mesh",
                            "MODELS\\MONSTERS\\IMP.MD5MESH", "/models//monsters/imp.md5mesh",
                            "./models/monsters\\imp.md5mesh"})
    EXPECT_EQ(contentsOf(set, asked), "imp") << asked;
  for (const char* other : {"models/monsters", "models/monsters/imp.md5", "imp.md5mesh", ""}) {
    std::string bytes = "stale";
    EXPECT_EQ(set.read(other, bytes, log_), EntryRead::notFound) << other;
    EXPECT_TRUE(bytes.empty());
  }
}

TEST_F(ArchivesTest, StoredAndDeflatedEntriesReadWhole) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += char('a' + (i * 7919) % 26);
  pk4("pak000.pk4", {{"stored.bin", big, false}, {"deflated.bin", big, true}, {"empty.txt", ""}});
  ArchiveSet set;
  set.addFolder(dir_.path().string(), log_);
  EXPECT_EQ(contentsOf(set, "stored.bin"), big);
  EXPECT_EQ(contentsOf(set, "deflated.bin"), big);
  EXPECT_EQ(contentsOf(set, "empty.txt"), "");
  EXPECT_NE(log_.contents().find("read deflated.bin from archive " + dir_.file("pak000.pk4")),
            std::string::npos)
      << log_.contents();
}

TEST_F(ArchivesTest, DamagedArchiveIsSkippedAndTheOthersStillRead) {
  pk4("pak000.pk4", {{"good.txt", "good"}});
  std::string bad = test::readBytes(pk4("pak001.pk4", {{"good.txt", "shadowing"}, {"x.txt", "x"}}));
  test::garbleCentralDirectory(bad);
  test::writeBytes(dir_.file("pak001.pk4"), bad);
  dir_.write("pak002.pk4", "PK\x03\x04 this is not a zip file at all");

  ArchiveSet set;
  EXPECT_EQ(set.addFolder(dir_.path().string(), log_), 1);
  EXPECT_EQ(contentsOf(set, "good.txt"), "good");
  const std::string log = log_.contents();
  EXPECT_NE(log.find("archive not read, " + dir_.file("pak001.pk4")), std::string::npos) << log;
  EXPECT_NE(log.find("archive not read, " + dir_.file("pak002.pk4")), std::string::npos) << log;
}

// The cap on one entry holds whatever the archive declares: an entry declared too large is
// refused before reading, one declared small that inflates past the cap is cut off while
// reading, and an honest one of the cap's size still reads.
TEST_F(ArchivesTest, EntriesPastTheCapAreRefused) {
  constexpr size_t kCap = 64 * 1024;
  const std::string bomb(16 * kCap, '\0');  // deflates to about a kilobyte
  const std::string fits(kCap, 'x');
  pk4("pak000.pk4", {{"bomb.bin", bomb}, {"fits.bin", fits}});
  std::string lying = test::readBytes(pk4("pak001.pk4", {{"lying_bomb.bin", bomb}}));
  test::setDeclaredSizes(lying, 100);
  test::writeBytes(dir_.file("pak001.pk4"), lying);
  ASSERT_LT(test::readBytes(dir_.file("pak000.pk4")).size(), kCap);

  ArchiveSet set(kCap);
  ASSERT_EQ(set.addFolder(dir_.path().string(), log_), 2);
  std::string bytes;
  EXPECT_EQ(set.read("bomb.bin", bytes, log_), EntryRead::tooLarge);
  EXPECT_EQ(set.read("lying_bomb.bin", bytes, log_), EntryRead::tooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_LE(bytes.capacity(), kCap + 1);
  EXPECT_EQ(contentsOf(set, "fits.bin"), fits);
  const std::string log = log_.contents();
  EXPECT_NE(log.find("bomb.bin in " + dir_.file("pak000.pk4") + " not read"), std::string::npos) << log;
  EXPECT_NE(log.find("lying_bomb.bin in " + dir_.file("pak001.pk4") + " not read"),
            std::string::npos)
      << log;
}

// Sizes that lie give the entry's real bytes or none, never a file cut or padded to the
// declared size; data that does not match its checksum gives none.
TEST_F(ArchivesTest, SizesThatLieAndDamagedDataGiveRealBytesOrNone) {
  const std::string text(5000, 'q');
  struct Case {
    const char* name;
    bool deflate;
    uint32_t declared;    // 0: as written
    bool damageData;      // one byte of the stored data changed
    bool readWhole;       // true: the real 5000 bytes; false: refused, nothing
  };
  const Case cases[] = {
      // Deflate data ends by itself and its checksum holds: the size in the headers is noise.
      {"bigger_deflated.txt", true, 9000, false, true},
      {"smaller_deflated.txt", true, 10, false, true},
      // Stored data has only the sizes to end it: when they disagree, nothing is believed.
      {"bigger_stored.txt", false, 9000, false, false},
      {"smaller_stored.txt", false, 10, false, false},
      {"damaged_stored.txt", false, 0, true, false},
  };
  for (const Case& c : cases) {
    test::ScratchDir folder;
    const std::string path = folder.file("pak000.pk4");
    ASSERT_TRUE(writePk4(path, {{c.name, text, c.deflate}, {"fine.txt", "fine"}}));
    std::string bytes = test::readBytes(path);
    // Only the first entry's headers are rewritten: the second keeps its own.
    if (c.declared) {
      test::putU32(bytes, bytes.find("PK\x03\x04") + 22, c.declared);
      test::putU32(bytes, bytes.find("PK\x01\x02") + 24, c.declared);
    }
    if (c.damageData) bytes[bytes.find(text) + 2500] = 'Q';
    test::writeBytes(path, bytes);

    ArchiveSet set;
    set.addFolder(folder.path().string(), log_);
    std::string read = "stale";
    const EntryRead result = set.read(c.name, read, log_);
    if (c.readWhole) {
      EXPECT_EQ(result, EntryRead::read) << c.name;
      EXPECT_EQ(read, text) << c.name;
    } else {
      EXPECT_EQ(result, EntryRead::damaged) << c.name;
      EXPECT_TRUE(read.empty()) << c.name;
    }
    EXPECT_EQ(contentsOf(set, "fine.txt"), "fine") << c.name;
  }
}

TEST_F(ArchivesTest, TenThousandEntries) {
  std::vector<ArchiveFile> files;
  for (int i = 0; i < 10000; ++i)
    files.push_back({"data/file" + std::to_string(i) + ".txt", "content " + std::to_string(i)});
  pk4("pak000.pk4", files);
  ArchiveSet set;
  ASSERT_EQ(set.addFolder(dir_.path().string(), log_), 1);
  EXPECT_EQ(set.entryCount(), 10000u);
  for (int i : {0, 1, 4999, 9998, 9999})
    EXPECT_EQ(contentsOf(set, "DATA/FILE" + std::to_string(i) + ".TXT"),
              "content " + std::to_string(i));
  EXPECT_EQ(set.namesIn("data", ".txt").size(), 10000u);
}

TEST_F(ArchivesTest, NamesInAFolderComeFromTheWinningArchive) {
  pk4("pak000.pk4", {{"materials/b.mtr", "0"}, {"materials/A.MTR", "0"}, {"materials/sub/c.mtr", "0"},
                     {"materials/readme.txt", "0"}, {"other/d.mtr", "0"}});
  pk4("pak001.pk4", {{"Materials/a.mtr", "1"}});
  ArchiveSet set;
  set.addFolder(dir_.path().string(), log_);
  // The folder's own files only, by extension, in name order, spelled as the winner spells them.
  EXPECT_EQ(set.namesIn("materials", ".mtr"),
            (std::vector<std::string>{"Materials/a.mtr", "materials/b.mtr"}));
}

TEST_F(ArchivesTest, ArchiveFromMemory) {
  const std::string bytes = test::readBytes(pk4("x.pk4", {{"a.txt", "alpha"}}));
  ArchiveSet set;
  EXPECT_TRUE(set.addArchiveBytes("memory", bytes, log_));
  EXPECT_EQ(contentsOf(set, "A.TXT"), "alpha");
  EXPECT_EQ(*set.archiveOf("a.txt"), "memory");
  EXPECT_FALSE(set.addArchiveBytes("junk", "not a zip", log_));
  EXPECT_FALSE(set.addArchiveBytes("cut", bytes.substr(0, bytes.size() / 2), log_));
  EXPECT_EQ(contentsOf(set, "a.txt"), "alpha");
}

// More entries than the classic end record can count: the archive carries a ZIP64 end record,
// and the reader must take the count and the directory's place from it.
TEST_F(ArchivesTest, MoreEntriesThanTheClassicEndRecordCounts) {
  constexpr int kEntries = 70000;
  std::vector<ArchiveFile> files;
  files.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i)
    files.push_back({"e/" + std::to_string(i), std::to_string(i), false});
  const std::string bytes = test::readBytes(pk4("pak000.pk4", files));
  ASSERT_NE(bytes.find("PK\x06\x06"), std::string::npos) << "libzip wrote no ZIP64 end record";
  ArchiveSet set;
  ASSERT_EQ(set.addFolder(dir_.path().string(), log_), 1);
  EXPECT_EQ(set.entryCount(), size_t(kEntries));
  for (int i : {0, 65535, 65536, kEntries - 1})
    EXPECT_EQ(contentsOf(set, "e/" + std::to_string(i)), std::to_string(i));
}

// An entry whose central record points its local header outside the archive, or at bytes that
// are no local header, is refused; its neighbours still read.
TEST_F(ArchivesTest, LocalHeaderOutsideTheArchiveIsRefused) {
  for (const uint32_t offset : {0xFFFFFF00u, 5u}) {
    test::ScratchDir folder;
    const std::string path = folder.file("pak000.pk4");
    ASSERT_TRUE(writePk4(path, {{"lost.txt", "lost"}, {"fine.txt", "fine"}}));
    std::string bytes = test::readBytes(path);
    test::putU32(bytes, bytes.find("PK\x01\x02") + 42, offset);
    test::writeBytes(path, bytes);
    ArchiveSet set;
    ASSERT_EQ(set.addFolder(folder.path().string(), log_), 1);
    std::string read = "stale";
    EXPECT_EQ(set.read("lost.txt", read, log_), EntryRead::damaged) << offset;
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(contentsOf(set, "fine.txt"), "fine");
  }
}

TEST(ArchiveKey, Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"Models\\Imp.MD5MESH", "models/imp.md5mesh"}, {"/a//b/", "a/b/"}, {"./a", "a"},
      {"a/./b", "a/./b"}, {"", ""}, {"\\\\", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(archiveKey(in), out) << in;
}

}  // namespace
}  // namespace dravik
