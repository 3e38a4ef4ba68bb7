/*
 * Builds the chain of readers for one database root and, on top of it, the grids and parts that
 * tests use. Readers parses the header first and lets it decide which optional readers exist.
 * Database derives from Readers, so all of them are ready before its own members are built from
 * them.
 */
#pragma once
// A d3plot database opened the way the conversion driver opens it, up to the
// meshes and the parts.
#include <filesystem>
#include <memory>

#include "d3plot/AddressHandler.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/Tet10Parser.h"
#include "d3plot/TitleHandler.h"
#include "convert/Grids.h"
#include "convert/PartsHandler.h"

namespace meshtest {

// Members initialise in declaration order, and later ones use earlier ones, so reordering the
// fields breaks construction. Optional readers are null when absent.
struct Readers {
  explicit Readers(const std::filesystem::path& root)
      : parser(root),
        files(root, parser.header().wordSize),
        titles(files, parser.header().wordSize),
        address(parser.header(), parser.extraHeader(), parser.desHandler()),
        narbs(parser.header().NARBS != 0 ? std::make_unique<NARBSData>(root, address) : nullptr),
        tet10(parser.header().NEL8 < 0 ? std::make_unique<d3plot::Tet10Parser>(root, address, narbs.get()) : nullptr),
        grid(files, address),
        des(parser.desHandler() ? std::make_unique<DESGeometryParser>(desOffset_(root), root, address) : nullptr) {}

  d3plot::HeaderParser parser;
  FileHandler files;
  TitleHandler titles;
  AddressHandler address;
  std::unique_ptr<NARBSData> narbs;
  std::unique_ptr<d3plot::Tet10Parser> tet10;
  GridParser grid;
  // Has to stay last: its initialiser calls desOffset_, which reads address and narbs.
  std::unique_ptr<DESGeometryParser> des;

 private:
  std::int64_t desOffset_(const std::filesystem::path& root) const {
    // With a grid section at 100 of size 50, the result is 150, or 170 if a NARBS section of 20
    // follows.
    return address.offsetGridSection(root) + address.sizeGridSection() +
           (narbs ? address.sizeNARBS(narbs->header()) : 0);
  }
};

struct Database : Readers {
  explicit Database(const std::filesystem::path& root)
      : Readers(root),
        grids(parser.header(), grid, tet10, des),
        parts(narbs ? PartsHandler(titles, grids, *narbs) : PartsHandler(titles, grids)) {}

  // Declared before parts, whose constructor takes it.
  app::Grids grids;
  PartsHandler parts;
};

}  // namespace meshtest
