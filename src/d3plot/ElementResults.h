#pragma once
// Element results of a state: the quantities each element class writes per
// element, and the decoding of element-major words into one value array per
// quantity.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3plot/Header.h"
#include "d3plot/RecordReader.h"
#include "d3plot/State.h"
#include "d3plot/ValuePool.h"
#include "d3plot/WordGather.h"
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
// Beams read NEIPB from `extra` for the error text when the database has extra control words.
ElementBlockLayout beamLayout(const Header& h, const ExtraHeader* extra = nullptr);
ElementBlockLayout shellLayout(const Header& h);

// Layouts of the classes that have elements, in file order (solids, thick
// shells, beams, shells). Throws when NMSPH is not 0, after every class has
// been checked.
std::vector<ElementBlockLayout> elementLayouts(const Header& h, const ExtraHeader* extra = nullptr);

// Words of the element section of one state (every class in `layouts`).
std::int64_t elementSectionWords(const std::vector<ElementBlockLayout>& layouts);

namespace detail {

// Copies `numElements` element records that lie element-major in `words`
// (`wordsPerElement` words each) into one double-precision array per quantity,
// widening 4-byte words: quantity i of local element e goes to
// dest[i] + (firstElement + e) * components[i]. `components` sums to
// `wordsPerElement`; `totalElements` is the number of elements the arrays hold
// (streaming stores for large arrays; the call ends with streamFence()).
template <class W>
void decodeElementWords(const char* words, std::int64_t numElements, std::int64_t wordsPerElement,
                        const std::int64_t* components, std::size_t numQuantities, double* const* dest,
                        std::int64_t firstElement, std::int64_t totalElements) {
  const std::int64_t stride = wordsPerElement * W::size;
  // Elements per tile (an even number): the tile's words stay in cache while
  // every quantity gathers from them.
  const std::int64_t tile =
      stride > 0 ? std::max<std::int64_t>(8, ((std::int64_t{1} << 14) / stride) & ~std::int64_t{7}) : numElements;
  for (std::int64_t t0 = 0; t0 < numElements; t0 += tile) {
    const std::int64_t n = std::min(tile, numElements - t0);
    const char* src = words + t0 * stride;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < numQuantities; ++i) {
      const std::int64_t c = components[i];
      const char* first = src + offset * W::size;
      gatherWords<W>(dest[i] + (firstElement + t0) * c, n, c,
                     [first, stride](std::int64_t e) { return first + e * stride; }, streamed(totalElements * c));
      offset += c;
    }
  }
  streamFence();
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
