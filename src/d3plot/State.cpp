/*
 * Supplies the storage work behind a decoded state: growing large buffers, reading a field from a
 * record, handing it over to the state, and widening a float state to double. A field is filled by
 * read_ and then moved into shared ownership by addField_, which leaves the caller's object empty
 * for reuse. The template bodies live here, so the explicit instantiations decide which element
 * types link.
 */
#include "d3plot/State.h"

#include <cstdint>
#include <utility>

#include <sys/mman.h>

namespace d3plot::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// Backs fresh memory before it is first written: huge pages where the system
// allows, and every page mapped in one call rather than one fault per page.
// Advisory only: where the system does not support it nothing changes.
void prepareMemory(void* p, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const auto end = begin + bytes;
  // Rounded inward, so only huge pages wholly inside the block are requested: a block from 3 MiB
  // to 9 MiB gives 4 MiB to 8 MiB.
  const auto hugeFirst = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const auto hugeLast = end & ~(kHugePage - 1);
  if (hugeLast > hugeFirst) ::madvise(reinterpret_cast<void*>(hugeFirst), hugeLast - hugeFirst, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Rounded outward to include the partly used pages at both ends. This comes after the huge-page
  // advice, so that populating can already use huge pages.
  const auto first = begin & ~(kPage - 1);
  const auto last = (end + kPage - 1) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

template <class T>
void reserveData(std::vector<T>& data, std::size_t n) {
  // Only ever grows; a request within the present capacity leaves data and pointers into it
  // untouched.
  if (n <= data.capacity()) return;
  std::vector<T> fresh;
  fresh.reserve(n);
  // Must stand between reserve and the first write, because assign would already fault pages in.
  // From 4 MiB on, a block holds at least one whole huge page wherever it starts.
  if (n * sizeof(T) >= 2 * kHugePage) prepareMemory(fresh.data(), n * sizeof(T));
  // Carries the old elements over, so size and contents survive, but pointers and iterators into
  // the old buffer are invalid after the swap.
  fresh.assign(data.begin(), data.end());
  data.swap(fresh);
}

template void reserveData(std::vector<double>&, std::size_t);
template void reserveData(std::vector<char>&, std::size_t);

// Fills the field with count rows of components values each: 5 rows of 3 give dims {3} and 15
// values. The words are copied unconverted, so the record must hold values of type T.
template <class T>
void Field_<T>::read_(RecordReader& in, Field_& field, std::uint64_t count, std::uint64_t components) {
  field.rank = 1;
  field.dims.assign(1, components);
  field.data.clear();
  field.data.resize(count * components);
  in.read(field.data.data(), field.data.size());
}

template <class T>
void State_<T>::addField_(Field_<T>&& field) {
  auto shared = std::make_shared<Field_<T>>(std::move(field));
  // A moved-from container has no guaranteed contents, so the caller's are emptied explicitly.
  field.name.clear();
  field.dims.clear();
  field.data.clear();
  fields.push_back(std::move(shared));
}

// Fields and global variables are copied, but desState is moved out, so the source should not be
// used for it afterwards.
State_<double> toDouble(State_<float>& state) {
  State_<double> result;
  result.time = static_cast<double>(state.time);
  result.globalVars.assign(state.globalVars.begin(), state.globalVars.end());
  result.fields.reserve(state.fields.size());
  for (const auto& source : state.fields) {
    Field_<double> f;
    f.entity = source->entity;
    f.name = source->name;
    f.dimFrom = source->dimFrom;
    f.dimTo = source->dimTo;
    f.rank = source->rank;
    f.dims = source->dims;
    f.data.assign(source->data.begin(), source->data.end());
    // Passes on the link's target; an inactive link leaves the new field's link as constructed.
    if (source->link.active()) f.link.to(source->link.target());
    result.fields.push_back(std::make_shared<Field_<double>>(std::move(f)));
  }
  result.desState = std::move(state.desState);
  return result;
}

std::ostream& operator<<(std::ostream& os, const Field_<double>& field) {
  os << "field.entity      = " << field.entity << "\n";
  os << "field.name        = " << field.name << "\n";
  os << "field.dimFrom     = " << field.dimFrom << "\n";
  os << "field.dimTo       = " << field.dimTo << "\n";
  os << "field.rank        = " << field.rank << "\n";
  os << "field.dims        = ";
  for (auto d : field.dims) os << d << "  ";
  os << "\n";
  os << "field.data.size() = " << field.data.size() << "\n";
  os << "link              = ";
  if (field.link.active())
    os << field.link.target();
  else
    os << "(NULL)";
  return os << "\n";
}

template struct Field_<float>;
template struct Field_<double>;
template struct State_<float>;
template struct State_<double>;

}  // namespace d3plot::detail
