#pragma once
// Element results of a state: the quantities each element class writes per
// element, and the decoding of element-major words into one value array per
// quantity.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "d3plot/Header.h"
#include "d3plot/RecordReader.h"
#include "d3plot/State.h"
#include "d3plot/ValuePool.h"
#include "d3plot/Words.h"

namespace d3plot {

// "GP" + n + "_", the name prefix of the quantities of integration point n.
std::string gpPrefix(std::uint64_t n);

// One quantity of an element record: its field name and its words per element.
struct ElementQuantity {
  std::string name;
  std::int64_t components = 0;
};

// The record of one element class in a state: `count` elements of
// `wordsPerElement` words each, holding `quantities` in order.
struct ElementBlockLayout {
  std::string elementClass;  // "solids", "thick shells", "beams", "shells"
  std::int64_t count = 0;
  std::int64_t dimFrom = 0;  // 3 solids and thick shells, 1 beams, 2 shells
  std::int64_t wordsPerElement = 0;
  std::vector<ElementQuantity> quantities;
};

// Layouts of the element classes. Each checks the record length that the
// control words give (NV3D, NV3DT, NV1D, NV2D) against the words its
// quantities take, and throws std::runtime_error when they differ or when the
// class writes data that is not supported.
ElementBlockLayout solidLayout(const Header& h);
ElementBlockLayout thickShellLayout(const Header& h);
ElementBlockLayout beamLayout(const Header& h);
ElementBlockLayout shellLayout(const Header& h);

// Layouts of the classes that have elements, in file order (solids, thick
// shells, beams, shells). Throws when NMSPH is not 0, after every class has
// been checked.
std::vector<ElementBlockLayout> elementLayouts(const Header& h);

// Words of the element section of one state (every class in `layouts`).
std::int64_t elementSectionWords(const std::vector<ElementBlockLayout>& layouts);

namespace detail {

// Copies `numElements` element records that lie element-major in `words`
// (`wordsPerElement` words each) into one array per quantity: quantity i of
// local element e goes to dest[i] + (firstElement + e) * components[i].
// `components` sums to `wordsPerElement`. With Out wider than the words' real
// type every value is converted on the way (float words into double arrays).
template <class W, class Out = typename W::Real>
void decodeElementWords(const char* words, std::int64_t numElements, std::int64_t wordsPerElement,
                        const std::int64_t* components, std::size_t numQuantities, Out* const* dest,
                        std::int64_t firstElement) {
  using Real = typename W::Real;
  constexpr std::int64_t ws = W::size;
  static_assert(sizeof(Real) == ws);
  // c values from src to out, converted when Out is not Real.
  const auto copy = [](Out* out, const char* src, std::int64_t c) {
    if constexpr (std::is_same_v<Out, Real>) {
      std::memcpy(out, src, static_cast<std::size_t>(c) * ws);
    } else {
      for (std::int64_t k = 0; k < c; ++k) {
        Real v;
        std::memcpy(&v, src + k * ws, ws);
        out[k] = static_cast<Out>(v);
      }
    }
  };
  const std::int64_t stride = wordsPerElement * ws;
  // Elements per tile: the tile's words stay in cache while every quantity
  // gathers from them.
  const std::int64_t tile = stride > 0 ? std::max<std::int64_t>(1, (std::int64_t{1} << 16) / stride) : numElements;
  for (std::int64_t t0 = 0; t0 < numElements; t0 += tile) {
    const std::int64_t n = std::min(tile, numElements - t0);
    const char* src0 = words + t0 * stride;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < numQuantities; ++i) {
      const std::int64_t c = components[i];
      const char* src = src0 + offset * ws;
      Out* out = dest[i] + (firstElement + t0) * c;
      switch (c) {
        case 0:
          break;
        case 1:
          for (std::int64_t e = 0; e < n; ++e) copy(out + e, src + e * stride, 1);
          break;
        case 6:
          for (std::int64_t e = 0; e < n; ++e) copy(out + 6 * e, src + e * stride, 6);
          break;
        default:
          for (std::int64_t e = 0; e < n; ++e) copy(out + c * e, src + e * stride, c);
          break;
      }
      offset += c;
    }
  }
}

// Reads `count` element records of words W holding `numFields` quantities
// stored interleaved per element (components[i] words of quantity i) from the
// record in one take, into the fields: rank 1, dims {components[i]}, data
// element-major in double precision, its arrays taken from `pool`. The caller
// sets name, entity, dimFrom and dimTo before and adds the fields to the state
// after.
template <class W>
void readElementFields(RecordReader& in, Field_<double>* fields, std::uint64_t count, const std::uint64_t* components,
                       std::uint64_t numFields, ValuePool& pool);

extern template void readElementFields<Word4>(RecordReader&, Field_<double>*, std::uint64_t, const std::uint64_t*,
                                              std::uint64_t, ValuePool&);
extern template void readElementFields<Word8>(RecordReader&, Field_<double>*, std::uint64_t, const std::uint64_t*,
                                              std::uint64_t, ValuePool&);

}  // namespace detail
}  // namespace d3plot
