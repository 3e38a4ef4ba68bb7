#pragma once
// C++ value types and the HDF5 types they are stored as and read from.
#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "io/h5/Handle.h"

namespace korvelqd::io::h5 {

template <class T>
struct TypeTraits;

template <>
struct TypeTraits<std::int32_t> {
  static hid_t fileType() { return H5T_STD_I32LE; }
  static hid_t memType() { return H5T_NATIVE_INT; }
};

template <>
struct TypeTraits<float> {
  static hid_t fileType() { return H5T_IEEE_F32LE; }
  static hid_t memType() { return H5T_NATIVE_FLOAT; }
};

template <>
struct TypeTraits<std::int64_t> {
  static_assert(sizeof(std::int64_t) == sizeof(long long));
  static hid_t fileType() { return H5T_STD_I64LE; }
  static hid_t memType() { return H5T_NATIVE_LLONG; }
};

template <>
struct TypeTraits<std::uint64_t> {
  static_assert(sizeof(std::uint64_t) == sizeof(unsigned long long));
  static hid_t fileType() { return H5T_STD_U64LE; }
  static hid_t memType() { return H5T_NATIVE_ULLONG; }
};

template <>
struct TypeTraits<double> {
  static hid_t fileType() { return H5T_IEEE_F64LE; }
  static hid_t memType() { return H5T_NATIVE_DOUBLE; }
};

// Fixed-length text of `size` bytes (a sized copy of H5T_C_S1).
template <>
struct TypeTraits<std::string> {
  static Datatype memType(std::size_t size) {
    Datatype type(H5Tcopy(H5T_C_S1));
    if (!type.valid() || H5Tset_size(type.get(), size) < 0)
      fail(
          "korvelqd::io::h5::TypeTraits::memType:Cannot set size of data type");
    return type;
  }
};

// How an XDMF data item declares the values of a dataset: NumberType and
// Precision (bytes per value).
struct NumberType {
  const char* name;
  std::size_t precision;
};

// The declaration of an integer or floating-point HDF5 type; throws for others.
inline NumberType numberTypeOf(hid_t type) {
  const std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_FLOAT:
      return {"Float", size};
    case H5T_INTEGER:
      return {H5Tget_sign(type) == H5T_SGN_NONE ? "UInt" : "Int", size};
    default:
      throw std::runtime_error("korvelqd::io::h5::numberTypeOf: Not a number type");
  }
}

}  // namespace korvelqd::io::h5
