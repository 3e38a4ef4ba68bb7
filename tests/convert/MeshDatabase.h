#pragma once
// A d3plot database opened the way the conversion driver opens it, up to the
// meshes and the parts, with its readers by name.
#include <filesystem>
#include <memory>

#include "convert/Grids.h"
#include "convert/Model.h"
#include "convert/PartsHandler.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/Database.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/Tet10Parser.h"
#include "d3plot/TitleHandler.h"

namespace meshtest {

// The readers up to the geometry, before any mesh is built.
struct Readers {
  explicit Readers(const std::filesystem::path& root)
      : database(root, d3plot::Database::Stage::Geometry),
        parser(database.headerParser()),
        files(database.files()),
        titles(database.titles()),
        address(database.address()),
        narbs(database.narbs()),
        tet10(database.tet10()),
        grid(database.grid()),
        des(database.desGeometry()) {}

  d3plot::Database database;
  const d3plot::HeaderParser& parser;
  const FileHandler& files;
  const TitleHandler& titles;
  const AddressHandler& address;
  const NARBSData* narbs;
  const std::unique_ptr<d3plot::Tet10Parser>& tet10;
  const GridParser& grid;
  const std::unique_ptr<DESGeometryParser>& des;
};

// The meshes and parts as the driver builds them (no state reader).
struct Database {
  explicit Database(const std::filesystem::path& root)
      : model(root, d3plot::Database::Stage::Geometry),
        parser(model.database().headerParser()),
        files(model.database().files()),
        address(model.database().address()),
        narbs(model.database().narbs()),
        des(model.database().desGeometry()),
        grids(model.grids()),
        parts(model.parts()) {}

  app::Model model;
  const d3plot::HeaderParser& parser;
  const FileHandler& files;
  const AddressHandler& address;
  const NARBSData* narbs;
  const std::unique_ptr<DESGeometryParser>& des;
  const app::Grids& grids;
  const PartsHandler& parts;
};

}  // namespace meshtest
