/*
 * Works out from a header's control words how many words each element writes, and decodes a
 * state's element words into one field per quantity. Each layout function lists its quantities and
 * compares their sum with the stored record length. parseElementData_ obtains all layouts first,
 * then passes each block to readElementBlock, directly or through the beam and shell members,
 * which build their layout again. readElementBlock names the fields, readElementFields fills them,
 * and the state receives them last. The blocks share one RecordReader, so their reading order must
 * stay that of elementLayouts.
 */
#include "d3plot/ElementResults.h"

#include <limits>
#include <stdexcept>
#include <type_traits>

#include "BuildConfig.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/StateParser.h"
#include "d3plot/Unsupported.h"

namespace d3plot {

namespace {

// The element readers belong to the state reader and carry its name.
const std::string kClass = "d3plot::StateParser::";
// Strings at namespace scope are initialised from top to bottom, so kClass must stay above the
// constants built from it.
const std::string kElementData = kClass + "parseElementData_:";
const std::string kBeams = kClass + "parseElementNEL2Data_:";
const std::string kShells = kClass + "parseElementNEL4Data_:";

// Prints the control words as stored, not the switches that IOSHL() and IOSOL() give. The caller
// keeps n within the array: solids pass 2, both shell classes pass 4.
std::string ioshlText(const Header& h, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += "IOSHL[" + std::to_string(i) + "] = " + std::to_string(h.IOSHL[i]);
  }
  return s;
}

// The record length from the control words differs from the words the
// quantities take: reading on would shift every later word of the state.
std::string mismatchText(const std::string& where, const std::string& element, std::int64_t consumed,
                         std::int64_t length, const std::string& controlWords) {
  return where + " " + element + " results take " + std::to_string(consumed) +
         " words per element, but the record of one " + element + " holds " + std::to_string(length) +
         " words (" + controlWords +
         "). This layout is not supported; reading it would shift the state data.";
}

[[noreturn]] void lengthMismatch(const std::string& where, const std::string& element, std::int64_t consumed,
                                 std::int64_t length, const std::string& controlWords) {
  throw std::runtime_error(mismatchText(where, element, consumed, length, controlWords));
}

// wordsPerElement is summed here and not passed in, so it agrees with the quantity list. The sum
// must run before the move, which gives the list away.
ElementBlockLayout makeLayout(std::string elementClass, std::int64_t count, std::int64_t dimFrom,
                              std::vector<ElementQuantity> quantities) {
  ElementBlockLayout l;
  l.elementClass = std::move(elementClass);
  l.count = count;
  l.dimFrom = dimFrom;
  for (const auto& q : quantities) l.wordsPerElement += q.components;
  l.quantities = std::move(quantities);
  return l;
}

void addPoint(std::vector<ElementQuantity>& q, std::uint64_t p, std::initializer_list<ElementQuantity> list) {
  for (const auto& e : list) q.push_back({gpPrefix(p) + e.name, e.components});
}

}  // namespace

std::string gpPrefix(std::uint64_t n) { return "GP" + std::to_string(n) + "_"; }

ElementBlockLayout solidLayout(const Header& h) {
  const std::string& where = kElementData;
  const std::int64_t count = requireCount(NEL8(h), "NEL8", where);
  const std::int64_t neiph = requireCount(h.NEIPH, "NEIPH", where);
  // IOSHL[0] and IOSHL[1] switch the stress and the plastic strain of solids;
  // a quantity switched off takes no word and gives no field.
  const std::int64_t stress = 6 * IOSOL(h, 0);
  const std::int64_t plastic = IOSOL(h, 1) ? 1 : 0;
  // NEIPH counts in full here, but below only six strain words stand for it. With 7 words of
  // stress and plastic strain and NEIPH = 2, NV3D = 9 gives one point; that consumes 7 + 6 = 13
  // words, so the record is refused.
  const std::int64_t wordsPerPoint = addCounts(stress + plastic, neiph, where);
  const std::string controlWords = "NV3D = " + std::to_string(h.NV3D) + ", NEIPH = " + std::to_string(h.NEIPH) +
                                   ", " + ioshlText(h, 2);
  // A zero would become the divisor below. If NV3D is zero too, the solids get a layout without
  // quantities, which adds no words to the section and no fields to the state.
  if (wordsPerPoint == 0) {
    if (h.NV3D == 0) return makeLayout("solids", count, 3, {});
    throw std::runtime_error(where + " solids write no words per integration point (" + controlWords +
                             "); the no. of Gaussian points cannot be computed");
  }

  // A record too short for eight points is taken as one point. With 7 words per point, NV3D = 7
  // gives 1 and NV3D = 56 gives 8. The division rounds down, so NV3D = 60 also gives 8, and the
  // comparison of 56 with 60 refuses it.
  const std::int64_t nGP = h.NV3D < mulCounts(8, wordsPerPoint, where) ? 1 : h.NV3D / wordsPerPoint;
  const std::int64_t trueStrain = neiph != 0 ? 6 : 0;
  const std::int64_t consumed = mulCounts(nGP, stress + plastic + trueStrain, where);
  // The record length is NV3D as stored: every word of it lies in the state.
  if (consumed != h.NV3D) {
    const std::string text =
        mismatchText(where, "solid", consumed, h.NV3D,
                     controlWords + ", " + std::to_string(nGP) + " integration point(s)");
    // Other than the six strain words, NEIPH counts history variables.
    if (neiph == 0 || neiph == 6) throw std::runtime_error(text);
    throw std::runtime_error(unsupported(text, "Solid history variables", "NEIPH", neiph));
  }

  std::vector<ElementQuantity> q;
  for (std::int64_t p = 0; p < nGP; ++p) {
    const std::string prefix = nGP > 1 ? gpPrefix(static_cast<std::uint64_t>(p)) : std::string();
    // The order of these pushes is the order of the words: decoding finds a quantity by adding up
    // the components before it. Swapping two of them would mislabel values while the length check
    // still passes.
    if (stress) q.push_back({prefix + "Stress", stress});
    if (plastic) q.push_back({prefix + "PlasticStrain", plastic});
    if (trueStrain) q.push_back({prefix + "TrueStrain(NEIPH)", trueStrain});
  }
  return makeLayout("solids", count, 3, std::move(q));
}

// The list is fixed at three surfaces and only the strains vary: 3 * 7 + 1 = 22 words, or 34 with
// two strain tensors. MAXINT and the IOSHL words appear in the error text but do not change the
// list, so an NV3DT that follows another layout is refused.
ElementBlockLayout thickShellLayout(const Header& h) {
  const std::string& where = kElementData;
  const std::int64_t count = requireCount(NELT(h), "NELT", where);
  if (h.NEIPS != 0)
    throw std::runtime_error(unsupported(where + " NEIPS != 0 is not yet supported. Contact " +
                                             vexmora::config::supportAddress,
                                         "Thick-shell history variables", "NEIPS", h.NEIPS));
  const bool strains = ISTRN(h, ThickShells{}) != 0;
  std::vector<ElementQuantity> q = {{"Stress(mid)", 6},   {"EffPlasticStrain(mid)", 1},
                                    {"Stress(inner)", 6}, {"EffPlasticStrain(inner)", 1},
                                    {"Stress(outer)", 6}, {"EffPlasticStrain(outer)", 1}};
  if (strains) q.insert(q.end(), {{"Strain(inner)", 6}, {"Strain(outer)", 6}});
  q.push_back({"StrainEnergyDensity", 1});
  ElementBlockLayout l = makeLayout("thick shells", count, 3, std::move(q));
  if (l.wordsPerElement != NV3DT(h))
    lengthMismatch(where, "thick shell", l.wordsPerElement, NV3DT(h),
                   "NV3DT = " + std::to_string(h.NV3DT) + ", MAXINT = " + std::to_string(h.MAXINT) + ", NEIPS = " + std::to_string(h.NEIPS) + ", " +
                       ioshlText(h, 4) + ", strains " + (strains ? "on" : "off"));
  return l;
}

ElementBlockLayout beamLayout(const Header& h, const ExtraHeader* extra) {
  const std::string& where = kBeams;
  const std::int64_t count = requireCount(NEL2(h), "NEL2", where);
  const std::int64_t a = NEIPB(h, extra);
  if (h.NV1D < 6)
    throw std::runtime_error(where + " NV1D = " + std::to_string(h.NV1D) +
                             " is less than the 6 words of the beam resultants");
  // Solves NV1D = 6 + 3a + (5 + a)m for m, the number of integration points. NV1D = 16 with a = 0
  // leaves 10 words, so m = 2. A negative rest or a remainder means that no whole number of points
  // fits.
  const std::int64_t rest = h.NV1D - 6 - 3 * a;
  if (rest < 0 || rest % (5 + a) != 0)
    throw std::runtime_error(where + " Could not compute the no. of Gaussian points");
  const std::int64_t m = rest / (5 + a);
  // Counts only the words that get a field, without those of NEIPB. With a = 2 and NV1D = 26 the
  // division gives m = 2, but 6 + 5 * 2 = 16 is not 26, so a positive NEIPB ends in the mismatch
  // error.
  const std::int64_t consumed = 6 + 5 * m;
  if (consumed != h.NV1D)
    lengthMismatch(where, "beam", consumed, h.NV1D, "NV1D = " + std::to_string(h.NV1D) + ", NEIPB = " + std::to_string(a));

  std::vector<ElementQuantity> q = {{"Axial force", 1},      {"S shear resultant", 1}, {"T shear resultant", 1},
                                    {"S bending moment", 1}, {"T bending moment", 1},  {"Torsional resultant", 1}};
  q.reserve(static_cast<std::size_t>(consumed));
  for (std::int64_t p = 0; p < m; ++p)
    addPoint(q, static_cast<std::uint64_t>(p),
             {{"Axial stress", 1}, {"RS shear stress", 1}, {"TR shear stress", 1}, {"Plastic strain", 1},
              {"Axial strain", 1}});
  return makeLayout("beams", count, 1, std::move(q));
}

ElementBlockLayout shellLayout(const Header& h) {
  const std::string& where = kShells;
  const std::int64_t count = requireCount(NEL4(h), "NEL4", where);
  if (h.NEIPS != 0)
    throw std::runtime_error(
        unsupported(where + " header containes NEIPS data. This is currently not supported." + " Contact " +
                        vexmora::config::supportAddress + " for further information",
                    "Shell history variables", "NEIPS", h.NEIPS));
  const std::int64_t m = MAXINT(h);
  const bool strains = ISTRN(h, Shells{}) != 0;
  const std::string controlWords = "NV2D = " + std::to_string(h.NV2D) +
                                   ", MAXINT = " + std::to_string(h.MAXINT) +
                                   ", NEIPS = " + std::to_string(h.NEIPS) + ", " + ioshlText(h, 4) +
                                   ", strains " + (strains ? "on" : "off");
  // IOSHL[0] to IOSHL[3] switch the stress and the plastic strain of every point,
  // the eight resultants, and the thickness with the two element values and the
  // internal energy. A quantity switched off takes no word and gives no field.
  const bool stress = IOSHL(h, 0);
  const bool plastic = IOSHL(h, 1);
  const bool resultants = IOSHL(h, 2);
  const bool extras = IOSHL(h, 3);
  const auto point = [&](std::vector<ElementQuantity>& q, const std::string& prefix,
                         const std::string& suffix) {
    if (stress) q.push_back({prefix + "Stress" + suffix, 6});
    if (plastic) q.push_back({prefix + "PlasticStrain" + suffix, 1});
  };

  std::vector<ElementQuantity> q;
  // For 3 or 0 the record holds three named surfaces, with strains for the inner and outer ones.
  // With all IOSHL switches on that is 3 * 7 + 8 + 4 = 33 words, or 45 with strains. Any other m
  // means numbered points with a strain tensor each: m = 5 gives 5 * 13 + 12 = 77.
  const bool surfaces = m == 3 || m == 0;
  std::int64_t points = 0;  // integration points with words of their own
  if (surfaces) {
    for (const char* surface : {"(mid)", "(inner)", "(outer)"}) point(q, "", surface);
  } else {
    // m points, one strain tensor per point; checked before m sizes anything.
    // Records that write no word per point leave m unused; points whose
    // stresses and plastic strains alone exceed the record are refused by name.
    const std::int64_t perPoint = 6 * stress + plastic + (strains ? 6 : 0);
    // The fewest words a point accounts for: stress and plastic strain if either is written,
    // otherwise the strain tensor. Zero means points write nothing, and the division below is
    // skipped.
    const std::int64_t least = 6 * stress + plastic > 0 ? 6 * stress + plastic : perPoint;
    points = perPoint == 0 ? 0 : m;
    // Dividing NV2D avoids a product that a huge MAXINT could overflow. With NV2D = 33 and 7 words
    // per point, 33 / 7 = 4, so m = 5 is refused before the list is reserved or filled.
    if (least > 0 && h.NV2D >= 0 && m > h.NV2D / least)
      throw std::runtime_error(where + " MAXINT = " + std::to_string(h.MAXINT) + " gives " + std::to_string(m) +
                               " integration points of " + std::to_string(least) +
                               (least == 1 ? " word" : " words") + " per shell, more than the " +
                               std::to_string(h.NV2D) + " words of a shell record (" + controlWords +
                               "). Cannot read the shells.");
    // The 4 words of `extras` are the thickness, two element values and the internal energy,
    // although the last one is stored apart from the others.
    const std::int64_t consumed =
        addCounts(mulCounts(points, perPoint, where), 8 * resultants + 4 * extras, where);
    if (consumed != h.NV2D) lengthMismatch(where, "shell", consumed, h.NV2D, controlWords);
    q.reserve(static_cast<std::size_t>(points * 3 + 12));
    for (std::int64_t p = 0; p < points; ++p) point(q, gpPrefix(static_cast<std::uint64_t>(p)), "");
  }
  if (resultants)
    q.insert(q.end(),
             {{"Mx", 1}, {"My", 1}, {"Mxy", 1}, {"Qx", 1}, {"Qy", 1}, {"Nx", 1}, {"Ny", 1}, {"Nxy", 1}});
  if (extras) q.insert(q.end(), {{"Thickness", 1}, {"Element dep. var(1)", 1}, {"Element dep. var(2)", 1}});
  if (strains && surfaces) q.insert(q.end(), {{"Strain(inner)", 6}, {"Strain(outer)", 6}});
  // The strains lie behind the resultants and the thickness group, not beside their points'
  // stresses, so the points are walked a second time.
  if (strains && !surfaces)
    for (std::int64_t p = 0; p < points; ++p) addPoint(q, static_cast<std::uint64_t>(p), {{"Strain", 6}});
  // Pushed apart from the other quantities of IOSHL[3] because the strain words lie between them.
  if (extras) q.push_back({"Internal energy", 1});
  ElementBlockLayout l = makeLayout("shells", count, 2, std::move(q));
  // For the three surfaces this is the only length check; numbered points were already compared
  // above.
  if (l.wordsPerElement != h.NV2D) lengthMismatch(where, "shell", l.wordsPerElement, h.NV2D, controlWords);
  return l;
}

std::vector<ElementBlockLayout> elementLayouts(const Header& h, const ExtraHeader* extra) {
  std::vector<ElementBlockLayout> layouts;
  if (NEL8(h) != 0) layouts.push_back(solidLayout(h));
  if (NELT(h) != 0) layouts.push_back(thickShellLayout(h));
  if (NEL2(h) != 0) layouts.push_back(beamLayout(h, extra));
  if (NEL4(h) != 0) layouts.push_back(shellLayout(h));
  if (h.NMSPH != 0)
    throw std::runtime_error(unsupported(
        kElementData + "\n" + " NMSPH data found. However, processing this data is not supported yet.\n" +
            " Contact " + vexmora::config::supportAddress + " for further support",
        "SPH particles", "NMSPH", h.NMSPH));
  return layouts;
}

// For example, 10 solids of 7 words and 4 shells of 33 words make 70 + 132 = 202. An empty list
// gives 0.
std::int64_t elementSectionWords(const std::vector<ElementBlockLayout>& layouts) {
  const std::string where = "d3plot::elementSectionWords";
  std::int64_t n = 0;
  for (const auto& l : layouts) n = addCounts(n, mulCounts(l.count, l.wordsPerElement, where), where);
  return n;
}

namespace detail {

template <class W>
void readElementFields(RecordReader& in, Field_<double>* fields, std::uint64_t count, const std::uint64_t* components,
                       std::uint64_t numFields, ValuePool& pool) {
  const std::string where = "d3plot::detail::readElementFields";
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Counts arrive unsigned, but the arithmetic here is signed: a value above kMax would not
  // survive the cast.
  if (count > kMax) throw std::runtime_error(where + ": element count exceeds the 64-bit range");
  const auto n = static_cast<std::int64_t>(count);

  std::vector<std::int64_t> comps(numFields);
  std::vector<double*> dest(numFields);
  std::int64_t perElement = 0;
  for (std::uint64_t i = 0; i < numFields; ++i) {
    if (components[i] > kMax) throw std::runtime_error(where + ": component count exceeds the 64-bit range");
    comps[i] = static_cast<std::int64_t>(components[i]);
    perElement = addCounts(perElement, comps[i], where);
    // The product is dropped. The call is made for its check, because the pool request below
    // multiplies the same pair without one.
    mulCounts(n, comps[i], where);
  }
  // One take for the whole block: a record too short fails before any field is sized.
  const char* words = in.take(mulCounts(mulCounts(n, perElement, where), W::size, where));

  for (std::uint64_t i = 0; i < numFields; ++i) {
    Field_<double>& f = fields[i];
    f.rank = 1;
    f.dims.assign(1, components[i]);
    f.data = pool.take(static_cast<std::size_t>(n * comps[i]));
    // Fetched after the assignment, so that it points into the array the field now holds.
    dest[i] = f.data.data();
  }
  if (numFields > 0) decodeElementWords<W>(words, n, perElement, comps.data(), numFields, dest.data(), 0, n);
}

template void readElementFields<Word4>(RecordReader&, Field_<double>*, std::uint64_t, const std::uint64_t*,
                                       std::uint64_t, ValuePool&);
template void readElementFields<Word8>(RecordReader&, Field_<double>*, std::uint64_t, const std::uint64_t*,
                                       std::uint64_t, ValuePool&);

// Reads the block of `layout` (words W) and appends its fields to the state in layout order.
template <class W>
void readElementBlock(RecordReader& in, const ElementBlockLayout& layout, State_<double>& state, ValuePool& pool) {
  const std::size_t num = layout.quantities.size();
  std::vector<Field_<double>> fields(num);
  std::vector<std::uint64_t> comps(num);
  for (std::size_t i = 0; i < num; ++i) {
    fields[i].entity = EntityType::Cell;
    fields[i].name = layout.quantities[i].name;
    fields[i].dimFrom = layout.dimFrom;
    fields[i].dimTo = 3;
    comps[i] = static_cast<std::uint64_t>(layout.quantities[i].components);
  }
  readElementFields<W>(in, fields.data(), static_cast<std::uint64_t>(layout.count), comps.data(), num, pool);
  // Fields are added only after the whole block is read, so a failed read adds none of them.
  for (auto& f : fields) state.addField_(std::move(f));
}

}  // namespace detail

template <class W>
void StateParser::parseElementData_(RecordReader& in, detail::State_<double>& state) const {
  const Header& h = addressHandler_.header();
  // Every class is checked before a word is read.
  for (const ElementBlockLayout& layout : elementLayouts(h, addressHandler_.extraHeader().get())) {
    // dimFrom picks the reader: 1 for beams, 2 for shells. Solids and thick shells share 3 and are
    // read straight from the layout at hand.
    if (layout.dimFrom == 1)
      parseElementNEL2Data_<W>(in, state);
    else if (layout.dimFrom == 2)
      parseElementNEL4Data_<W>(in, state);
    else
      detail::readElementBlock<W>(in, layout, state, *pool_);
  }
}

template <class W>
void StateParser::parseElementNEL2Data_(RecordReader& in, detail::State_<double>& state) const {
  // Builds the layout again from the same header, so it equals the one elementLayouts has checked,
  // and the member does not depend on parseElementData_ having run.
  detail::readElementBlock<W>(
      in, beamLayout(addressHandler_.header(), addressHandler_.extraHeader().get()), state, *pool_);
}

template <class W>
void StateParser::parseElementNEL4Data_(RecordReader& in, detail::State_<double>& state) const {
  detail::readElementBlock<W>(in, shellLayout(addressHandler_.header()), state, *pool_);
}

// The templates are defined in this source file, so other sources can link only against the word
// sizes instantiated here.
template void StateParser::parseElementData_<Word4>(RecordReader&, detail::State_<double>&) const;
template void StateParser::parseElementData_<Word8>(RecordReader&, detail::State_<double>&) const;
template void StateParser::parseElementNEL2Data_<Word4>(RecordReader&, detail::State_<double>&) const;
template void StateParser::parseElementNEL2Data_<Word8>(RecordReader&, detail::State_<double>&) const;
template void StateParser::parseElementNEL4Data_<Word4>(RecordReader&, detail::State_<double>&) const;
template void StateParser::parseElementNEL4Data_<Word8>(RecordReader&, detail::State_<double>&) const;

}  // namespace d3plot
