#pragma once
// One d3plot database opened: the header parser of its root and every reader
// built from it, in the order they depend on each other (family files, titles,
// addresses, arbitrary numbering, 10-node tetrahedra, geometry, DES geometry,
// multi-solver blocks, states). Readers that the database does not need are
// left empty. The description goes to a stream as the readers are built.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include "core/Warnings.h"
#include "d3plot/FileAccess.h"

class AddressHandler;
class DESGeometryParser;
class FileHandler;
class GridParser;
class NARBSData;
class TitleHandler;

namespace d3plot {

class HeaderParser;
class MultiSolverParser;
class StateParser;
class Tet10Parser;

// Where a database writes its description while it opens: with a stream, the
// titles, the family files and the file information always, the dumps of the
// family, the addresses, the numbering and the multi-solver blocks with
// `verbose`. Without a stream nothing is written. The gaps in the family and
// the state times out of order are warnings to `warnings`, when given. `stop`,
// when given, is asked during the scans of the files and between the pieces of
// the title section and of the multi-solver blocks, which it ends by throwing.
struct Description {
  std::ostream* out = nullptr;
  bool verbose = false;
  std::optional<qdcore::WarningSink> warnings;
  StopCheck stop;
};

class Database {
 public:
  // How far the constructor opens: up to the geometry readers, or everything.
  enum class Stage { Geometry, States };

  // Opens `root` with a header parser of its own, without a description.
  explicit Database(const std::filesystem::path& root, Stage upTo = Stage::States);
  // Opens `root` with the header parser of the root, which outlives the database.
  Database(const std::filesystem::path& root, const HeaderParser& header, Description description = {},
           Stage upTo = Stage::States);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Builds the multi-solver parser (a parser without blocks is discarded) and
  // the state reader after a database opened up to its geometry; nothing when
  // they exist already.
  void openStates();

  // The root as the family handler names it.
  const std::filesystem::path& root() const;
  const HeaderParser& headerParser() const { return header_; }
  const FileHandler& files() const { return *files_; }
  const TitleHandler& titles() const { return *titles_; }
  const AddressHandler& address() const { return *address_; }
  // Present when control word NARBS is not 0, until releaseNarbs().
  const NARBSData* narbs() const { return narbs_.get(); }
  // Present when NEL8 is below 0.
  const std::unique_ptr<Tet10Parser>& tet10() const { return tet10_; }
  // The coordinates and connectivity as read, until releaseGrid().
  const GridParser& grid() const;
  // Present when the header parser holds DES data.
  const std::unique_ptr<DESGeometryParser>& desGeometry() const { return des_; }
  // Present when the database holds multi-solver blocks.
  const std::unique_ptr<MultiSolverParser>& multiSolver() const { return multiSolver_; }
  // Throws before openStates().
  const StateParser& states() const;

  // The meshes keep copies of the geometry; the reader's arrays can go.
  void releaseGrid();
  void releaseNarbs();

 private:
  Database(const std::filesystem::path& root, std::unique_ptr<HeaderParser> own, const HeaderParser* header,
           Description description, Stage upTo);
  void openGeometry_();
  std::int64_t desOffset_() const;

  std::unique_ptr<HeaderParser> ownHeader_;
  const HeaderParser& header_;
  Description description_;
  std::unique_ptr<FileHandler> files_;
  std::unique_ptr<TitleHandler> titles_;
  std::unique_ptr<AddressHandler> address_;
  std::unique_ptr<NARBSData> narbs_;
  std::unique_ptr<Tet10Parser> tet10_;
  std::unique_ptr<GridParser> grid_;
  std::unique_ptr<DESGeometryParser> des_;
  std::unique_ptr<MultiSolverParser> multiSolver_;
  std::unique_ptr<StateParser> states_;
};

}  // namespace d3plot
