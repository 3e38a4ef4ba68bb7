// The arbitrary-numbering lists in the HDF5 output.
#include "convert/NumberingLists.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "d3plot/NARBSData.h"
#include "d3plot/NarbsRoot.h"
#include "d3plot/ScratchFiles.h"
#include "d3plot/TempFile.h"
#include "io/H5TestSupport.h"
#include "io/xdmf/Exporter.h"

// The ten leading words end with the counts 2, 0, 1, 0, 0. The lists follow: 11, 12 for NUSERN, 40
// for NUSERB, then one word for each of the three material lists. Lists with a count of 0 get no
// dataset.
TEST(NumberingLists, WritesTheNonEmptyArraysBeforeAnyStep) {
  // NSORTD 2, NSORTH 0, NSORTB 1, NSORTS 0, NSORTT 0; control NMMAT 1.
  NarbsRoot<d3plot::Word4> root({5, 6, 7, 8, 9, 2, 0, 1, 0, 0,  //
                                 11, 12, 40, 1, 1000, 3},
                                1);
  testfile::TempFile file(root.bytes);
  const NARBSData n(file.path(), root.address());
  scratch::TempDir dir;
  korvelqd::io::xdmf::Exporter exporter(dir / "run", ExportMode::Temporal | ExportMode::SingleFile);
  app::writeNumberingLists(n, exporter);
  {
    // The file is read while the exporter is still open and no step has begun, so the lists must
    // already be readable at this point. The inner scope closes the reader before the second
    // write.
    h5test::Reader r(dir / "run.h5");
    EXPECT_EQ(r.children("/narbs"), (std::vector<std::string>{"NORDER", "NSRMP", "NSRMU", "NUSERB", "NUSERN"}));
    EXPECT_EQ(r.read<std::int64_t>("/narbs/NUSERN", H5T_NATIVE_LLONG), (std::vector<std::int64_t>{11, 12}));
    EXPECT_EQ(r.read<std::int64_t>("/narbs/NUSERB", H5T_NATIVE_LLONG), (std::vector<std::int64_t>{40}));
    EXPECT_EQ(r.read<std::int64_t>("/narbs/NSRMU", H5T_NATIVE_LLONG), (std::vector<std::int64_t>{1000}));
  }
  // A second write finds the datasets there and fails instead of overwriting.
  EXPECT_THAT(scratch::errorOf([&] { app::writeNumberingLists(n, exporter); }),
              testing::HasSubstr("Cannot create dataset"));
}
