#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hdf5.h>

#include <array>
#include <optional>

#include "H5TestSupport.h"
#include "support/ErrorText.h"
#include "io/h5/Exporter.h"

// The version of the loaded HDF5 library, as this test program reports it:
// this H5get_libversion takes the place of the library's for the whole
// program and answers like it unless a test sets another version.
namespace {
std::optional<std::array<unsigned, 3>> loadedVersion;
}  // namespace

extern "C" herr_t H5get_libversion(unsigned* major, unsigned* minor, unsigned* release) {
  if (!loadedVersion) {
    using Real = herr_t (*)(unsigned*, unsigned*, unsigned*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "H5get_libversion"));
    return real(major, minor, release);
  }
  *major = (*loadedVersion)[0];
  *minor = (*loadedVersion)[1];
  *release = (*loadedVersion)[2];
  return 0;
}

namespace {

using korvelqd::io::h5::Exporter;
using testsupport::errorOf;

class H5LibraryVersion : public h5test::ScratchDir {
 protected:
  void TearDown() override {
    loadedVersion.reset();
    h5test::ScratchDir::TearDown();
  }
};

TEST_F(H5LibraryVersion, OlderLoadedLibraryIsRefusedNewerOneAccepted) {
  const RunInfo info{"app", "host", "user", "date"};
  Exporter e(ExportMode::SingleFile);
  loadedVersion = {H5_VERS_MAJOR - 1, 99, 99};
  EXPECT_EQ(errorOf([&] { e.annotate(dir() / "old", 0, info); }),
            "korvelqd::io::h5::Exporter::openFile_: Operation failed!");
  EXPECT_FALSE(std::filesystem::exists(dir() / "old.h5"));
  loadedVersion = {H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE + 1};
  EXPECT_TRUE(e.annotate(dir() / "new", 0, info));
  EXPECT_TRUE(std::filesystem::exists(dir() / "new.h5"));
}

}  // namespace
