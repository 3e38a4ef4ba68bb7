#pragma once
// Electromagnetics results on structural elements (solver mesh ids 6 to 11):
// per output variable sizePerComponent values per component in every state,
// on the nodes when sizePerComponent equals numNodes, else on the cells.
#include <cstdint>
#include <vector>

#include "d3plot/DefinitionReader.h"
#include "d3plot/MultiSolverData.h"

namespace d3plot::em {

class MultiSolverDataGeneric : public MultiSolverDataEM {
 public:
  // Definition: sizePerComponent, numNodes, numElements, [numIntegPoints for
  // ids 6 to 8], numOutputVars, the codes.
  template <class W>
  MultiSolverDataGeneric(MultiSolverInfo info, DefinitionReader<W>& words);

  std::ostream& print(std::ostream& os) const override;
  std::int64_t size() const override;
  void parse_(RecordReader& in, detail::State_<float>& state) const override;
  void parse_(RecordReader& in, detail::State_<double>& state) const override;

  std::int64_t sizePerComponent = 0;
  std::int64_t numNodes = 0;
  std::int64_t numElements = 0;
  std::int64_t numIntegPoints = -1;

 private:
  template <class T>
  void readState_(RecordReader& in, detail::State_<T>& state) const;
};

}  // namespace d3plot::em
