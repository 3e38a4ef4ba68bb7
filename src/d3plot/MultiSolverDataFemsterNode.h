#pragma once
// Electromagnetics results on nodes (solver mesh id 23): per output variable
// numNodes values per component in every state; a block without node list
// has no state data.
#include <cstdint>
#include <vector>

#include "d3plot/DefinitionReader.h"
#include "d3plot/MultiSolverData.h"

namespace d3plot::em {

class MultiSolverDataFemsterNode : public MultiSolverDataEM {
 public:
  // Definition: numNodes, node_list_size, the node list, numOutputVars, the codes.
  template <class W>
  MultiSolverDataFemsterNode(MultiSolverInfo info, DefinitionReader<W>& words);

  std::ostream& print(std::ostream& os) const override;
  std::int64_t size() const override;
  void parse_(RecordReader& in, detail::State_<float>& state) const override;
  void parse_(RecordReader& in, detail::State_<double>& state) const override;

  std::int64_t numNodes = 0;
  std::int64_t node_list_size = 0;
  std::vector<std::int64_t> node_list;

 private:
  template <class T>
  void readState_(RecordReader& in, detail::State_<T>& state) const;
};

}  // namespace d3plot::em
