#include "io/h5/Links.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>

#include <exception>
#include <string>
#include <vector>

#include "core/Descriptor.h"
#include "io/h5/Handle.h"

namespace fs = std::filesystem;

namespace korvelqd::io::h5 {

namespace {

struct Visit {
  const std::function<void()>& check;
  std::set<std::string> files;
  std::exception_ptr stopped;
};

herr_t takeLink(hid_t group, const char* name, const H5L_info_t* info, void* data) {
  Visit& visit = *static_cast<Visit*>(data);
  // No exception may cross the library.
  try {
    if (visit.check) visit.check();
    if (info->type != H5L_TYPE_EXTERNAL) return 0;
    std::vector<char> value(info->u.val_size);
    unsigned flags = 0;
    const char* file = nullptr;
    const char* object = nullptr;
    if (H5Lget_val(group, name, value.data(), value.size(), H5P_DEFAULT) < 0 ||
        H5Lunpack_elink_val(value.data(), value.size(), &flags, &file, &object) < 0 || file == nullptr)
      return -1;
    visit.files.insert(file);
    return 0;
  } catch (...) {
    visit.stopped = std::current_exception();
    return -1;
  }
}

}  // namespace

std::optional<std::set<std::string>> externalLinkFiles(const fs::path& file, const std::function<void()>& check) {
  // Opened by a descriptor of ours, so that a path that becomes a FIFO or a
  // link is neither waited on nor followed.
  const qdcore::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The library may not survive memory that runs out as it starts or sets up a file.
  if (addressSpaceLimited()) ensureRoom(kSetUpBytes);
  if (H5open() < 0) return std::nullopt;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const PropertyList access(H5Pcreate(H5P_FILE_ACCESS));
  if (!access.valid() || H5Pset_file_locking(access.get(), false, true) < 0) return std::nullopt;
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  const Handle<H5Fclose> opened(H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.get()));
  if (!opened.valid()) return std::nullopt;
  Visit visit{check, {}, nullptr};
  const herr_t visited = H5Lvisit(opened.get(), H5_INDEX_NAME, H5_ITER_NATIVE, &takeLink, &visit);
  if (visit.stopped) std::rethrow_exception(visit.stopped);
  if (visited < 0) return std::nullopt;
  return std::move(visit.files);
}

}  // namespace korvelqd::io::h5
