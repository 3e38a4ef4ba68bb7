#include "d3plot/Database.h"

#include <iomanip>
#include <stdexcept>

#include "d3plot/AddressHandler.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/StateParser.h"
#include "d3plot/Tet10Parser.h"
#include "d3plot/TitleHandler.h"

namespace d3plot {

namespace {

const std::string kClass = "d3plot::Database::";

void printFamily(std::ostream& out, const FileHandler& files) {
  out << "LS-DYNA files: " << std::endl;
  for (std::size_t i = 0; i < files.numFiles(); ++i)
    out << "  -- " << std::quoted(files.file(i).string()) << std::endl;
  out << std::endl;
}

void printFileInformation(std::ostream& out, const HeaderParser& headerParser) {
  const Header& header = headerParser.header();
  out << "LS-DYNA file information: " << std::endl;
  out << "  -- Title:         " << headerParser.title() << std::endl;
  out << "  -- Version:       " << headerParser.releaseNumber() << std::endl;
  out << "  -- Creation date: " << creationDate(header) << std::endl;
  out << "  -- Format:        " << precision(header) << std::endl;
  out << std::endl;
}

}  // namespace

Database::Database(const std::filesystem::path& root, Stage upTo)
    : Database(root, std::make_unique<HeaderParser>(root), nullptr, Description{}, upTo) {}

Database::Database(const std::filesystem::path& root, const HeaderParser& header, Description description,
                   Stage upTo)
    : Database(root, nullptr, &header, description, upTo) {}

Database::Database(const std::filesystem::path& root, std::unique_ptr<HeaderParser> own,
                   const HeaderParser* header, Description description, Stage upTo)
    : ownHeader_(std::move(own)), header_(header ? *header : *ownHeader_), description_(description) {
  const std::int64_t wordSize = header_.header().wordSize;
  std::ostream* out = description_.out;
  const bool verbose = out && description_.verbose;
  files_ = std::make_unique<FileHandler>(root, wordSize, description_.stop);
  if (verbose) *out << *files_ << std::endl;
  titles_ = std::make_unique<TitleHandler>(*files_, wordSize, description_.stop, declaredParts(header_.header()));
  if (out) {
    *out << *titles_ << std::endl;
    printFamily(*out, *files_);
    printFileInformation(*out, header_);
  }
  address_ = std::make_unique<AddressHandler>(header_.header(), header_.extraHeader(), header_.desHandler());
  if (verbose) *out << *address_ << std::endl;
  openGeometry_();
  if (upTo == Stage::States) openStates();
}

Database::~Database() = default;

void Database::openGeometry_() {
  const Header& header = header_.header();
  const std::filesystem::path& root = files_->root();
  if (header.NARBS != 0) {
    narbs_ = std::make_unique<NARBSData>(root, *address_);
    if (description_.out && description_.verbose) *description_.out << *narbs_ << std::endl;
  }
  if (header.NEL8 < 0) tet10_ = std::make_unique<Tet10Parser>(root, *address_, narbs_.get());
  grid_ = std::make_unique<GridParser>(*files_, *address_);
  if (header_.desHandler()) des_ = std::make_unique<DESGeometryParser>(desOffset_(), root, *address_);
}

std::int64_t Database::desOffset_() const {
  const std::filesystem::path& root = files_->root();
  return address_->offsetGridSection(root) + address_->sizeGridSection() +
         (narbs_ ? address_->sizeNARBS(narbs_->header()) : 0);
}

void Database::openStates() {
  if (states_) return;
  const Header& header = header_.header();
  if (hasMultiSolverData(header)) {
    const StopCheck& stop = description_.stop;
    multiSolver_ = narbs_ ? std::make_unique<MultiSolverParser>(*files_, *address_, narbs_->header(), stop)
                          : std::make_unique<MultiSolverParser>(*files_, *address_, stop);
    if (multiSolver_->empty()) multiSolver_.reset();
    if (description_.out && description_.verbose && multiSolver_)
      *description_.out << "Multi-solver data:" << std::endl << *multiSolver_ << std::endl;
  }
  states_ = std::make_unique<StateParser>(*files_, *address_, &multiSolver_, description_.stop,
                                          description_.warnings);
  states_->addDES(des_);
  if (description_.warnings)
    for (const std::string& gap : states_->familyGaps())
      (*description_.warnings)(gap);
}

void Database::releaseGrid() { grid_.reset(); }

void Database::releaseNarbs() { narbs_.reset(); }

const std::filesystem::path& Database::root() const { return files_->root(); }

const GridParser& Database::grid() const {
  if (!grid_) throw std::logic_error(kClass + "grid: the geometry reader has been released");
  return *grid_;
}

const StateParser& Database::states() const {
  if (!states_) throw std::logic_error(kClass + "states: the state reader is not open");
  return *states_;
}

}  // namespace d3plot
