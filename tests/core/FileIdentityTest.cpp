// Two paths name one file: by identity when both exist, else by the path that
// opening would reach, with every link followed, a dangling one too.
#include "core/FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/D3plotWriter.h"
#include "support/SmallDisk.h"

namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, NamesOneFileThroughSpellingsHardLinksAndLinksThatDangle) {
  const fixture::TempDir tmp;
  const fs::path dir = fs::canonical(tmp.path());
  fs::create_directories(dir / "sub" / "deep");
  std::ofstream(dir / "file") << "x";
  fs::create_hard_link(dir / "file", dir / "hard");
  fs::create_symlink(dir / "file", dir / "link");
  // Dangling: relative to the link's own folder, and a chain through a second link.
  fs::create_symlink("../out.h5", dir / "sub" / "dangling");
  fs::create_symlink("sub/dangling", dir / "chain");
  fs::create_symlink(dir / "missing" / "x.h5", dir / "absolute");
  // `..` after a link to a folder leaves the folder the link names.
  fs::create_symlink("sub/deep", dir / "deeplink");
  // A loop resolves to no file.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");

  struct Case {
    fs::path a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {dir / "file", dir / "sub" / ".." / "file", true},
      {dir / "file", dir / "." / "file", true},
      {dir / "hard", dir / "file", true},
      {dir / "link", dir / "file", true},
      {dir / "sub" / "dangling", dir / "out.h5", true},
      {dir / "chain", dir / "out.h5", true},
      {dir / "chain", dir / "sub" / "out.h5", false},
      {dir / "absolute", dir / "missing" / "x.h5", true},
      {dir / "absolute", dir / "missing" / "y.h5", false},
      {dir / "deeplink" / ".." / "new.log", dir / "sub" / "new.log", true},
      {dir / "deeplink" / ".." / "new.log", dir / "new.log", false},
      {dir / "file", dir / "other", false},
      {dir / "new", dir / "other", false},
      {dir / "loop1", dir / "file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.string() + " ~ " + c.b.string());
    EXPECT_EQ(qdcore::sameFile(c.a, c.b), c.same);
    EXPECT_EQ(qdcore::sameFile(c.b, c.a), c.same);
    // Known files whose identity was taken once give the same answers.
    EXPECT_EQ(qdcore::KnownFiles({c.b}).find(c.a, qdcore::resolvedEntry(c.a)).has_value(), c.same);
    EXPECT_EQ(qdcore::KnownFiles({c.a}).find(c.b, qdcore::resolvedEntry(c.b)).has_value(), c.same);
  }
}

// Of many known files, the first that a path names is told, whichever way it names it.
TEST(FileIdentity, KnownFilesTellTheFirstFileAPathNames) {
  const fixture::TempDir tmp;
  const fs::path dir = fs::canonical(tmp.path());
  std::ofstream(dir / "file") << "x";
  std::ofstream(dir / "other") << "y";
  fs::create_hard_link(dir / "file", dir / "hard");
  fs::create_symlink("absent", dir / "dangling");
  const qdcore::KnownFiles known({dir / "other", dir / "absent", dir / "hard", dir / "file", dir / "dangling"});
  struct Case {
    fs::path path;
    std::optional<std::size_t> first;
  };
  const std::vector<Case> cases = {
      {dir / "file", 2}, {dir / "." / "hard", 2}, {dir / "absent", 1}, {dir / "dangling", 1},
      {dir / "other", 0}, {dir / "new", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(known.find(c.path, qdcore::resolvedEntry(c.path)), c.first);
  }
}

// A file is told by its device and inode together: two files of one inode
// number on two file systems are two files.
TEST(FileIdentity, FilesOfOneInodeNumberOnTwoFileSystemsAreTwoFiles) {
  const fixture::TempDir tmp;
  const fs::path dir = fs::canonical(tmp.path());
  std::string why = "no two file systems of their own hold files of one inode number";
  for (const auto kind : {testsupport::SmallDisk::Kind::Tmpfs, testsupport::SmallDisk::Kind::Ext2}) {
    const testsupport::SmallDisk a(dir / "a", 1 << 20, kind), b(dir / "b", 1 << 20, kind);
    if (!a.mounted() || !b.mounted()) {
      why = a.mounted() ? b.reason() : a.reason();
      continue;
    }
    // The first file on a fresh file system has the same inode number on both.
    std::ofstream(a.folder() / "run.h5") << "a";
    std::ofstream(b.folder() / "run.h5") << "b";
    struct stat sa {}, sb {};
    ASSERT_EQ(::stat((a.folder() / "run.h5").c_str(), &sa), 0);
    ASSERT_EQ(::stat((b.folder() / "run.h5").c_str(), &sb), 0);
    if (sa.st_ino != sb.st_ino) continue;
    const fs::path fileA = a.folder() / "run.h5", fileB = b.folder() / "run.h5";
    EXPECT_FALSE(qdcore::sameFile(fileA, fileB));
    const std::optional<qdcore::FileId> idA = qdcore::fileIdOf(fileA), idB = qdcore::fileIdOf(fileB);
    ASSERT_TRUE(idA && idB);
    EXPECT_TRUE(*idA < *idB || *idB < *idA);
    EXPECT_EQ(qdcore::KnownFiles({fileA}).find(fileB, qdcore::resolvedEntry(fileB)), std::nullopt);
    EXPECT_EQ(qdcore::KnownFiles({fileB, fileA}).find(fileA, qdcore::resolvedEntry(fileA)), std::optional<std::size_t>(1));
    return;
  }
  GTEST_SKIP() << why;
}

TEST(FileIdentity, ARelativePathIsTakenFromTheWorkingFolder) {
  const fixture::TempDir tmp;
  const fs::path dir = fs::canonical(tmp.path());
  fs::create_symlink("target.h5", dir / "run.log");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const bool same = qdcore::sameFile("run.log", dir / "target.h5");
  const fs::path resolved = qdcore::resolved("./run.log");
  fs::current_path(before);
  EXPECT_TRUE(same);
  EXPECT_EQ(resolved, dir / "target.h5");
}

}  // namespace
