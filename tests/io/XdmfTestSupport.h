#pragma once
// Reading XDMF documents back in tests: xmllint, a small element tree and the
// check that every HDF5 reference of a document resolves.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/H5TestSupport.h"
#include "io/h5/Handle.h"

namespace xdmftest {

namespace fs = std::filesystem;
namespace h5 = korvelqd::io::h5;

// Output and exit status of a shell command.
struct Run {
  int status = -1;
  std::string output;
};

inline Run run(const std::string& command) {
  Run r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  r.status = ::pclose(pipe);
  return r;
}

inline std::string shellQuoted(const std::string& p) {
  std::string out = "'";
  for (char c : p) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `xmllint --noout`: empty when the document is well-formed, else its report.
inline std::string xmllintErrors(const fs::path& doc) {
  const Run r = run("xmllint --noout " + shellQuoted(doc.string()));
  return r.status == 0 ? std::string() : "xmllint status " + std::to_string(r.status) + ": " +
                                             r.output;
}

// The string value of an XPath expression, as xmllint evaluates it.
inline std::string xpathString(const fs::path& doc, const std::string& expr) {
  std::string out =
      run("xmllint --xpath " + shellQuoted("string(" + expr + ")") + " " + shellQuoted(doc.string()))
          .output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

inline std::vector<std::string> readLines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Entity and character references replaced by their text (UTF-8).
inline std::string unescaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const std::size_t end = s.find(';', i);
    const std::string ref = s.substr(i + 1, end - i - 1);
    i = end + 1;
    static const std::map<std::string, char> named = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = named.find(ref); it != named.end()) {
      out += it->second;
      continue;
    }
    const unsigned long cp = ref[1] == 'x' ? std::stoul(ref.substr(2), nullptr, 16)
                                           : std::stoul(ref.substr(1), nullptr, 10);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// One element of a document whose elements and texts stand on lines of their own.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;  // unescaped
  std::string text;                               // unescaped
  std::vector<std::unique_ptr<Element>> children;

  std::vector<const Element*> all(const std::string& childName) const {
    std::vector<const Element*> out;
    for (const auto& c : children)
      if (c->name == childName) out.push_back(c.get());
    return out;
  }
  const Element& one(const std::string& childName) const {
    const auto found = all(childName);
    if (found.size() != 1)
      throw std::runtime_error(name + " has " + std::to_string(found.size()) + " " + childName);
    return *found.front();
  }
  std::string attr(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string("(absent)") : it->second;
  }
};

// The root element of a document (after the declaration and the DOCTYPE).
inline std::unique_ptr<Element> parse(const fs::path& doc) {
  static const std::regex start(R"re(^<([A-Za-z]+)((?:\s+[A-Za-z:]+="[^"]*")*)\s*(/?)>$)re");
  static const std::regex attribute(R"re(([A-Za-z:]+)="([^"]*)")re");
  static const std::regex end(R"(^</([A-Za-z]+)>$)");
  std::unique_ptr<Element> root;
  std::vector<Element*> open;
  for (const std::string& line : readLines(doc)) {
    std::smatch m;
    if (line.rfind("<?", 0) == 0 || line.rfind("<!", 0) == 0) continue;
    if (std::regex_match(line, m, start)) {
      auto e = std::make_unique<Element>();
      e->name = m[1];
      const std::string attrs = m[2];
      for (std::sregex_iterator it(attrs.begin(), attrs.end(), attribute), last; it != last; ++it)
        e->attributes[(*it)[1]] = unescaped((*it)[2]);
      Element* raw = e.get();
      if (open.empty())
        root = std::move(e);
      else
        open.back()->children.push_back(std::move(e));
      if (m[3] != "/") open.push_back(raw);
    } else if (std::regex_match(line, m, end)) {
      if (open.empty() || open.back()->name != m[1])
        throw std::runtime_error("unbalanced " + line);
      open.pop_back();
    } else {
      if (open.empty()) throw std::runtime_error("text outside elements: " + line);
      open.back()->text += unescaped(line);
    }
  }
  if (!open.empty() || !root) throw std::runtime_error("incomplete document " + doc.string());
  return root;
}

inline std::vector<std::uint64_t> dimensions(const Element& dataItem) {
  std::vector<std::uint64_t> dims;
  std::istringstream in(dataItem.attr("Dimensions"));
  for (std::uint64_t d; in >> d;) dims.push_back(d);
  return dims;
}

inline std::uint64_t product(const std::vector<std::uint64_t>& dims) {
  std::uint64_t n = 1;
  for (std::uint64_t d : dims) n *= d;
  return n;
}

// A reference "file:path", resolved next to the document, links followed.
struct Resolved {
  bool ok = false;
  std::string why;
  std::uint64_t numValues = 0;
  std::vector<std::uint64_t> values;  // integer datasets only
  std::string numberType;             // the dataset's type as XDMF names it: "Float", "Int", "UInt"
  std::string precision;              // its bytes per value
};

inline Resolved resolve(const fs::path& docDir, const std::string& reference) {
  Resolved r;
  const std::size_t colon = reference.find(':');
  if (colon == std::string::npos) {
    r.why = "no ':' in " + reference;
    return r;
  }
  const fs::path file = docDir / reference.substr(0, colon);
  const std::string path = reference.substr(colon + 1);
  h5::File f(h5test::openForReading(file));
  if (!f.valid()) {
    r.why = "cannot open " + file.string();
    return r;
  }
  H5E_BEGIN_TRY {
    h5::Dataset ds(H5Dopen2(f.get(), path.c_str(), H5P_DEFAULT));
    if (!ds.valid()) {
      r.why = "no dataset " + reference;
    } else {
      h5::Dataspace space(H5Dget_space(ds.get()));
      r.numValues = static_cast<std::uint64_t>(H5Sget_simple_extent_npoints(space.get()));
      h5::Datatype type(H5Dget_type(ds.get()));
      const H5T_class_t typeClass = H5Tget_class(type.get());
      if (typeClass == H5T_FLOAT)
        r.numberType = "Float";
      else if (typeClass == H5T_INTEGER)
        r.numberType = H5Tget_sign(type.get()) == H5T_SGN_NONE ? "UInt" : "Int";
      else
        r.numberType = "class " + std::to_string(static_cast<int>(typeClass));
      r.precision = std::to_string(H5Tget_size(type.get()));
      if (typeClass == H5T_INTEGER) {
        r.values.resize(r.numValues);
        H5Dread(ds.get(), H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, r.values.data());
      }
      r.ok = true;
    }
  }
  H5E_END_TRY;
  return r;
}

// Every DataItem element below `root`.
inline std::vector<const Element*> dataItems(const Element& root) {
  std::vector<const Element*> items;
  std::vector<const Element*> stack{&root};
  while (!stack.empty()) {
    const Element* e = stack.back();
    stack.pop_back();
    for (const auto& c : e->children) stack.push_back(c.get());
    if (e->name == "DataItem") items.push_back(e);
  }
  return items;
}

// Empty when the data item declares the type of the dataset it names, else
// what it declares and what the dataset holds.
inline std::string typeMismatch(const Element& dataItem, const Resolved& r) {
  const std::string declared = dataItem.attr("NumberType") + " " + dataItem.attr("Precision");
  const std::string stored = r.numberType + " " + r.precision;
  if (declared == stored) return {};
  return dataItem.text + " declares " + declared + ", holds " + stored;
}

// Every HDF5 data item of the document names a dataset that exists (through
// soft and external links), holds as many values as its Dimensions say and
// has the type that the item declares.
inline void expectReferencesResolve(const fs::path& doc) {
  const fs::path dir = doc.parent_path();
  const std::unique_ptr<Element> root = parse(doc);
  const std::vector<const Element*> items = dataItems(*root);
  for (const Element* e : items) {
    EXPECT_EQ(e->attr("Format"), "HDF");
    const Resolved r = resolve(dir, e->text);
    EXPECT_TRUE(r.ok) << doc << ": " << r.why;
    EXPECT_EQ(r.numValues, product(dimensions(*e))) << doc << ": " << e->text;
    if (r.ok) {
      EXPECT_EQ(typeMismatch(*e, r), "") << doc;
    }
  }
  EXPECT_GT(items.size(), 0u) << doc;
}

// Walks a Mixed topology array the way a reader does; returns the cells'
// (code, nodes) or throws when the array does not end at the last cell.
struct Cell {
  std::uint64_t code;
  std::vector<std::uint64_t> nodes;
};

inline std::vector<Cell> decodeMixed(const std::vector<std::uint64_t>& mixed) {
  static const std::map<std::uint64_t, std::uint64_t> fixedNodes = {
      {4, 3}, {5, 4}, {6, 4}, {7, 5}, {8, 6}, {9, 8}, {34, 3}, {35, 9}, {36, 6},
      {37, 8}, {38, 10}, {39, 13}, {40, 15}, {48, 20}};
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < mixed.size();) {
    Cell c{mixed[i++], {}};
    std::uint64_t n = 0;
    if (c.code == 1 || c.code == 2) {
      n = mixed.at(i++);
    } else {
      const auto it = fixedNodes.find(c.code);
      if (it == fixedNodes.end()) throw std::runtime_error("unknown code");
      n = it->second;
    }
    if (i + n > mixed.size()) throw std::runtime_error("cell runs past the array");
    c.nodes.assign(mixed.begin() + static_cast<std::ptrdiff_t>(i),
                   mixed.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    cells.push_back(std::move(c));
  }
  return cells;
}

}  // namespace xdmftest
