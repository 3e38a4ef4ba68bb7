/*
 * Gives each test a private folder and a way to check what ended up in an HDF5 file. A test
 * derived from ScratchDir writes below dir() and then builds a Reader on the result, whose
 * constructor opens the file through openForReading and throws if that fails. The Reader's queries
 * share that one file id and open the objects they need anew on each call. Type checks inside time
 * and text use EXPECT macros, so a mismatch marks the test as failed but the query carries on.
 */
#pragma once
// Reading HDF5 files back in tests, and a scratch folder per test.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "io/h5/Handle.h"

namespace h5test {

namespace h5 = korvelqd::io::h5;

// A fresh folder below the system's temp folder, removed after the test.
class ScratchDir : public ::testing::Test {
 protected:
  // Suite, test and process id together form the folder name, so test processes running at the
  // same time do not share a folder.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised tests have "/" in their names.
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // A slash left in would nest folders, and TearDown would remove just the innermost one. Suite
    // "All/Mesh" with test "writes/0" becomes "All_Mesh_writes_0".
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() /
           ("vexmora_" + name + "_" + std::to_string(::getpid()));
    // Process ids get reused, so a crashed run may have left this folder behind, and
    // create_directories alone would keep its old files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Opens `file` read-only as the writers open theirs, without the library's
// file lock: a file the exporter holds open can only be opened again so.
inline hid_t openForReading(const std::filesystem::path& file) {
  const h5::PropertyList access(H5Pcreate(H5P_FILE_ACCESS));
  // False turns locking off; true ignores file systems that have locking disabled. A failure gives
  // an invalid id, which Reader turns into an exception.
  if (!access.valid() || H5Pset_file_locking(access.get(), false, true) < 0) return H5I_INVALID_HID;
  return H5Fopen(file.c_str(), H5F_ACC_RDONLY, access.get());
}

// A file opened read-only; paths are absolute paths inside the file.
class Reader {
 public:
  explicit Reader(const std::filesystem::path& file) : file_(openForReading(file)) {
    if (!file_.valid()) throw std::runtime_error("cannot open " + file.string());
  }

  // The id remains held by file_, so callers must not close it.
  hid_t id() const { return file_.get(); }

  // Whether every component of `path` exists as a link (not followed at the end).
  bool exists(const std::string& path) const {
    // H5Lexists expects the parents of a link to exist, so the path is tested from the root down:
    // "/a/b" checks "/a", then "/a/b". Starting at 1 skips the leading slash.
    std::string prefix;
    std::size_t pos = 1;
    while (pos <= path.size()) {
      const std::size_t next = path.find('/', pos);
      prefix = path.substr(0, next);
      if (H5Lexists(file_.get(), prefix.c_str(), H5P_DEFAULT) <= 0) return false;
      if (next == std::string::npos) break;
      pos = next + 1;
    }
    return true;
  }

  H5L_type_t linkType(const std::string& path) const {
    H5L_info_t info;
    if (H5Lget_info(file_.get(), path.c_str(), &info, H5P_DEFAULT) < 0)
      throw std::runtime_error("no link " + path);
    return info.type;
  }

  std::string softTarget(const std::string& path) const {
    std::vector<char> buf(linkValueSize(path));
    if (H5Lget_val(file_.get(), path.c_str(), buf.data(), buf.size(), H5P_DEFAULT) < 0)
      throw std::runtime_error("no soft link " + path);
    // The stored value of a soft link ends with a null character, which ends the string here.
    return buf.data();
  }

  // (file name, object path) of an external link.
  std::pair<std::string, std::string> externalTarget(const std::string& path) const {
    std::vector<char> buf(linkValueSize(path));
    if (H5Lget_val(file_.get(), path.c_str(), buf.data(), buf.size(), H5P_DEFAULT) < 0)
      throw std::runtime_error("no external link " + path);
    // Both pointers will point into buf, so the returned pair has to copy the text before buf is
    // destroyed.
    const char* file = nullptr;
    const char* object = nullptr;
    unsigned flags = 0;
    if (H5Lunpack_elink_val(buf.data(), buf.size(), &flags, &file, &object) < 0)
      throw std::runtime_error("bad external link " + path);
    return {file, object};
  }

  // Extents come slowest-varying first; a scalar dataset has rank 0 and gives an empty vector.
  std::vector<hsize_t> dims(const std::string& path) const {
    h5::Dataset ds(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT));
    h5::Dataspace space(H5Dget_space(ds.get()));
    std::vector<hsize_t> d(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space.get())));
    H5Sget_simple_extent_dims(space.get(), d.data(), nullptr);
    return d;
  }

  // Whether the stored type of the dataset equals `type` (H5T_STD_U64LE ...).
  bool storedAs(const std::string& path, hid_t type) const {
    h5::Dataset ds(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT));
    h5::Datatype t(H5Dget_type(ds.get()));
    // H5Tequal is negative on error, so only a positive result counts as equal. Byte order is part
    // of the comparison.
    return H5Tequal(t.get(), type) > 0;
  }

  bool isContiguous(const std::string& path) const {
    h5::Dataset ds(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT));
    const hid_t plist = H5Dget_create_plist(ds.get());
    const bool contiguous = H5Pget_layout(plist) == H5D_CONTIGUOUS;
    // This id is held raw, without a wrapper, so it is closed by hand once the layout has been
    // read.
    H5Pclose(plist);
    return contiguous;
  }

  // memType must describe T in memory, because the library converts the stored values to it while
  // filling the vector. Elements arrive flat in row-major order, so a 4 by 3 dataset yields 12
  // values. The conversion hides the stored type; use storedAs to check that.
  template <class T>
  std::vector<T> read(const std::string& path, hid_t memType) const {
    h5::Dataset ds(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT));
    if (!ds.valid()) throw std::runtime_error("no dataset " + path);
    h5::Dataspace space(H5Dget_space(ds.get()));
    std::vector<T> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space.get())));
    if (H5Dread(ds.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
      throw std::runtime_error("cannot read " + path);
    return values;
  }

  double time(const std::string& group) const {
    h5::Attribute a(H5Aopen_by_name(file_.get(), group.c_str(), "Time", H5P_DEFAULT, H5P_DEFAULT));
    h5::Datatype t(H5Aget_type(a.get()));
    EXPECT_GT(H5Tequal(t.get(), H5T_IEEE_F64LE), 0);
    double v = 0;
    H5Aread(a.get(), H5T_NATIVE_DOUBLE, &v);
    return v;
  }

  // Values follow one another without separators: size 4 and count 2 give 8 bytes, with the second
  // value starting at byte 4.
  struct Text {
    std::size_t size = 0;  // bytes per value
    hssize_t count = 0;    // values
    std::string bytes;     // all values, as stored
  };

  // Expects fixed-length strings, since size times count is the buffer length only for those.
  // Reading with the attribute's own type keeps the padding as stored.
  Text text(const std::string& object, const std::string& name) const {
    h5::Attribute a(
        H5Aopen_by_name(file_.get(), object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT));
    if (!a.valid()) throw std::runtime_error("no attribute " + name);
    h5::Datatype t(H5Aget_type(a.get()));
    h5::Dataspace s(H5Aget_space(a.get()));
    EXPECT_EQ(H5Tget_class(t.get()), H5T_STRING);
    EXPECT_EQ(H5Tis_variable_str(t.get()), 0);
    Text out;
    out.size = H5Tget_size(t.get());
    out.count = H5Sget_simple_extent_npoints(s.get());
    out.bytes.resize(out.size * static_cast<std::size_t>(out.count));
    H5Aread(a.get(), t.get(), out.bytes.data());
    return out;
  }

  int numAttributes(const std::string& object) const {
    H5O_info_t info;
    H5Oget_info_by_name(file_.get(), object.c_str(), &info, H5P_DEFAULT);
    return static_cast<int>(info.num_attrs);
  }

  // A failed lookup is negative and therefore also answers false.
  bool hasAttribute(const std::string& object, const std::string& name) const {
    return H5Aexists_by_name(file_.get(), object.c_str(), name.c_str(), H5P_DEFAULT) > 0;
  }

  // Names of the links in a group, sorted.
  std::vector<std::string> children(const std::string& group) const {
    std::vector<std::string> names;
    // The callback must convert to a C function pointer and so cannot capture; names reaches it
    // through the data argument. Returning 0 continues the iteration, which covers direct children
    // only.
    H5Literate_by_name(
        file_.get(), group.c_str(), H5_INDEX_NAME, H5_ITER_INC, nullptr,
        [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
          static_cast<std::vector<std::string>*>(data)->push_back(name);
          return 0;
        },
        &names, H5P_DEFAULT);
    return names;
  }

 private:
  // val_size is meaningful for soft and external links only, as a hard link uses the same union
  // for other data.
  std::size_t linkValueSize(const std::string& path) const {
    H5L_info_t info;
    if (H5Lget_info(file_.get(), path.c_str(), &info, H5P_DEFAULT) < 0)
      throw std::runtime_error("no link " + path);
    return info.u.val_size;
  }

  h5::File file_;
};

}  // namespace h5test
