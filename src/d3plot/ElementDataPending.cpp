// Stand-in for the element-result readers until they exist: a database whose
// states carry element results is refused rather than read wrongly. Remove
// this file when StateParser::parseElementData_ is defined with the element
// decoding.
#include <stdexcept>

#include "d3plot/StateParser.h"

namespace d3plot {

template <class T>
void StateParser::parseElementData_(RecordReader& in, detail::State_<T>&) const {
  if (in.size() != 0)
    throw std::runtime_error("d3plot::StateParser::parseElementData_: element results are not supported yet");
}

template void StateParser::parseElementData_(RecordReader&, detail::State_<float>&) const;
template void StateParser::parseElementData_(RecordReader&, detail::State_<double>&) const;

}  // namespace d3plot
