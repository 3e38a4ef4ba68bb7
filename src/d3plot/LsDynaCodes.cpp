/*
 * Turns the LS-DYNA codes of solver meshes and output variables into typed enum values and writes
 * such values as names. The lookup functions over the name tables decide which codes exist:
 * fromCode asks them when converting and writeName when printing, so both accept the same codes
 * and throw for the rest. writeOutputVar joins the two steps, choosing converter and writer by the
 * range the code falls in. The tables are constant and no state is kept between calls.
 */
#include "d3plot/LsDynaCodes.h"

#include <sstream>
#include <stdexcept>

namespace korvelqd::io::d3plot::lsdyna {

namespace {

// The position of a name is its code: entry 4, RADFLOW_FULL, is code 4. An entry put in between
// would shift every later name to a wrong code.
constexpr const char* kSolverMeshNames[] = {
    "FEM_Q1Q0_INS_CFD",
    "CESE_CFD_NODE",
    "CESE_CFD_ELEMENT",
    "CESE_CFD_ELEMENT_TS",
    "RADFLOW_FULL",
    "RADFLOW_NODE",
    "EM_FEMSTER_SOLID_INTEG_PTS",
    "EM_FEMSTER_TSHELL_INTEG_PTS",
    "EM_FEMSTER_SHELL_INTEG_PTS",
    "EM_FEMSTER_SOLID_CENTROID",
    "EM_FEMSTER_TSHELL_CENTROID",
    "EM_FEMSTER_SHELL_CENTROID",
    "EM_FEMSTER_AIR",
    "RECT_AIR_EM_NODE",
    "EM_FEMSTER_BEM",
    "PFEM_IF",
    "PFEM_IF_SURFACE",
    "STOCHASTIC_PARTICLES",
    "CESE",
    "CESE_SURFACE",
    "EM",
    "EM_SURFACE",
    "EM_FEMSTER_SOLIDSHELL",
    "EM_FEMSTER_NODE",
    "CESE2D",
    "CESE2D_SURFACE",
    "CESE2DAXI",
    "CESE2DAXI_SURFACE",
    "CESE_SURFACE_CFD_ELEMENT",
    "CESE2D_CFD_ELEMENT",
    "CESE2D_SURFACE_CFD_ELEMENT",
    "CESE2DAXI_CFD_ELEMENT",
    "CESE2DAXI_SURFACE_CFD_ELEMENT",
    "MECH_SURFACE",
    "MECH2D_SURFACE",
    "DUALCESE3D",
    "DUALCESE3D_SURFACE",
    "DUALCESE2D",
    "DUALCESE2D_SURFACE",
    "DUALCESE2DAXI",
    "DUALCESE2DAXI_SURFACE",
    "DUALCESE3D_ADAPT",
    "DUALCESE3D_SURF_ADAPT",
    "DUALCESE2D_ADAPT",
    "DUALCESE2D_SURF_ADAPT",
    "DUALCESE2DAXI_ADAPT",
    "DUALCESE2DAXI_SURF_ADAP",
};

// Codes 0 to 95.
constexpr const char* kExtraScalarNames[] = {
    "D3PL_Pressure_INS",
    "D3PL_Temperature_INS",
    "D3PL_Enstrophy_INS",
    "D3PL_Helicity_INS",
    "D3PL_Stream_function_INS",
    "D3PL_Enthalpy_INS",
    "D3PL_Turbulent_KE_INS",
    "D3PL_Turbulent_eps_INS",
    "D3PL_Eddy_Viscosity_INS",
    "D3PL_Density_INS",
    "D3PL_VolFractSpec1_INS",
    "D3PL_VolFractSpec2_INS",
    "D3PL_VolFractSpec3_INS",
    "D3PL_VolFractSpec4_INS",
    "D3PL_VolFractSpec5_INS",
    "D3PL_VolFractSpec6_INS",
    "D3PL_VolFractSpec7_INS",
    "D3PL_VolFractSpec8_INS",
    "D3PL_VolFractSpec9_INS",
    "D3PL_VolFractSpec10_INS",
    "D3PL_Density_CESE",
    "D3PL_Pressure_CESE",
    "D3PL_Temperature_CESE",
    "D3PL_Total_energy_CESE",
    "D3PL_Internal_energy_CESE",
    "D3PL_Enthalpy_CESE",
    "D3PL_Entropy_CESE",
    "D3PL_Stream_function_CESE",
    "D3PL_Density_TS_CESE",
    "D3PL_Total_energy_TS_CESE",
    "D3PL_Temperature_radflow",
    "D3PL_Intensity_radflow",
    "D3PL_Scalar_potential",
    "D3PL_Electrical_conductivity",
    "D3PL_Ohm_heating_power_FEM",
    "D3PL_Ohm_heating_power_BEM",
    "D3PL_Temperature_PFEM",
    "D3PL_Pressure_PFEM",
    "D3PL_K_PFEM",
    "D3PL_eps_PFEM",
    "D3PL_particle_size",
    "D3PL_particle_temperature",
    "D3PL_particle_cnt_child_particles",
    "D3PL_Vorticity_PFEM",
    "D3PL_Cp_PFEM",
    "D3PL_Qc_PFEM",
    "D3PL_Shear_PFEM",
    "D3PL_void_fraction_CESE",
    "D3PL_schlieren_number_CESE",
    "D3PL_LEVELSET_PFEM",
    "D3PL_AVG_PRES_PFEM",
    "D3PL_TURB_VISC_PFEM",
    "D3PL_relative_mu",
    "D3PL_HCC_PFEM",
    "D3PL_heatflux_PFEM",
    "D3PL_YPLUS_PFEM",
    "D3PL_UINDEX_PFEM",
    "D3PL_VISCOUS_PFEM",
    "D3PL_RAND_r0_EM",
    "D3PL_RAND_r10_EM",
    "D3PL_RAND_c10_EM",
    "D3PL_RAND_soc_EM",
    "D3PL_RAND_i_EM",
    "D3PL_RAND_u_EM",
    "D3PL_RAND_v_EM",
    "D3PL_RAND_vc_EM",
    "D3PL_RAND_temperature_EM",
    "D3PL_RAND_P_JHR_EM",
    "D3PL_RAND_P_dudt_EM",
    "D3PL_ALPHA_PFEM",
    "D3PL_CFL_PFEM",
    "D3PL_CMU_PFEM",
    "D3PL_TURBINTENS_PFEM",
    "D3PL_mass_flow_rate_CESE",
    "D3PL_Surf_Pressure_MECH",
    "D3PL_interface_Temperature_MECH",
    "D3PL_Surf_solid_Heat_Flux_MECH",
    "D3PL_Surf_fluid_Heat_Flux_MECH",
    "D3PL_Surf_Net_HeatFluxRate_MECH",
    "D3PL_HCCAVG_PFEM",
    "D3PL_TemperatureAVG_PFEM",
    "D3PL_HeatfluxAVG_PFEM",
    "D3PL_WETNESS_PFEM",
    "D3PL_RAND_areaCircuit_EM",
    "D3PL_RAND_areaCell_EM",
    "D3PL_PFEM_potential",
    "D3PL_Density_DUALCESE",
    "D3PL_Pressure_DUALCESE",
    "D3PL_Temperature_DUALCESE",
    "D3PL_Tot_energy_DUALCESE",
    "D3PL_schlieren_no_DUALCESE",
    "D3PL_void_fract_DUALCESE",
    "D3PL_Intnl_energy_DUALCESE",
    "D3PL_Enthalpy_DUALCESE",
    "D3PL_Entropy_DUALCESE",
    "D3PL_MassFlowRate_DUALCES",
};

// Codes 1000 to 1041.
constexpr const char* kExtraVectorNames[] = {
    "D3PL_Velocity_INS",
    "D3PL_Vorticity_INS",
    "D3PL_Velocity_CESE",
    "D3PL_Vorticity_CESE",
    "D3PL_Momentum_CESE",
    "D3PL_Momentum_TS_CESE",
    "D3PL_E_field_radflow",
    "D3PL_H_field_radflow",
    "D3PL_Current_density_FEM",
    "D3PL_Electric_field_FEM",
    "D3PL_Magnetic_field_FEM",
    "D3PL_Lorentz_force_FEM",
    "D3PL_Vector_potential_FEM",
    "D3PL_Current_density_BEM",
    "D3PL_Electric_field_BEM",
    "D3PL_Magnetic_field_BEM",
    "D3PL_Lorentz_force_BEM",
    "D3PL_Vector_potential_BEM",
    "D3PL_Surface_current",
    "D3PL_Surface_magnetic_field",
    "D3PL_Surface_Lorentz_force",
    "D3PL_Velocity_PFEM",
    "D3PL_Vorticity_vect_PFEM",
    "D3PL_particle_velocity",
    "D3PL_Average_Velocity_PFEM",
    "D3PL_H_field_BEM",
    "D3PL_magnetization_BEM",
    "D3PL_NF_Velocity_PFEM",
    "D3PL_DRAG_PFEM",
    "D3PL_Shear_vect_PFEM",
    "D3PL_drag_CESE",
    "D3PL_Surf_Fluid_Force_MECH",
    "D3PL_Surf_Displacement_MECH",
    "D3PL_Surf_Velocity_MECH",
    "D3PL_Surf_Acceleration_MECH",
    "D3PL_RAND_i_vector_EM",
    "D3PL_Shearavg_vect_PFEM",
    "D3PL_DRAG_element_PFEM",
    "D3PL_Velocity_DUALCESE",
    "D3PL_Vorticity_DUALCESE",
    "D3PL_Momentum_DUALCESE",
    "D3PL_dragforce_DUALCESE",
};

constexpr std::int64_t kNumSolverMeshNames = std::size(kSolverMeshNames);
constexpr std::int64_t kNumExtraScalarNames = std::size(kExtraScalarNames);
constexpr std::int64_t kNumExtraVectorNames = std::size(kExtraVectorNames);
// Pins the last code of each table: 46, 95 and 1041. A dropped or doubled entry stops the build,
// whereas two swapped names leave the counts unchanged and go unnoticed.
static_assert(kNumSolverMeshNames == 47 && kNumExtraScalarNames == 96 && kNumExtraVectorNames == 42);

const char* solverMeshName(std::int64_t code) {
  // Both ends are checked before indexing: 46 is the last code with a name, while -1 and 47 give
  // nullptr.
  return code >= 0 && code < kNumSolverMeshNames ? kSolverMeshNames[code] : nullptr;
}

// The two codes beyond the table are handled one by one, which saves filler entries: 95 is the
// last code from the table, 96 to 99 give nullptr, and 100 and 125 have names of their own.
const char* extraScalarName(std::int64_t code) {
  if (code >= 0 && code < kNumExtraScalarNames) return kExtraScalarNames[code];
  if (code == 100) return "D3PL_Ohm_heating_power_vol";
  if (code == 125) return "D3PL_UNKNOWN125";
  return nullptr;
}

// The table starts at code 1000, so the index is the code less 1000: 1003 gives entry 3,
// D3PL_Vorticity_CESE. 1042 to 1045 lie behind its end and give nullptr; 1046 is handled on its
// own.
const char* extraVectorName(std::int64_t code) {
  if (code >= 1000 && code < 1000 + kNumExtraVectorNames) return kExtraVectorNames[code - 1000];
  if (code == 1046) return "D3PL_UNKNOWN1046";
  return nullptr;
}

// Has the same signature as the other lookups, so that fromCode and writeName can take it as their
// table argument.
const char* scalarName(std::int64_t code) { return code == 900 ? "LSDYNA_Temperature" : nullptr; }

// Any other code from 1900 to 1999 gives nullptr, which makes fromCode and writeName throw.
const char* vectorName(std::int64_t code) {
  switch (code) {
    case 1900:
      return "LSDYNA_Displacement";
    case 1901:
      return "LSDYNA_Velocity";
    case 1902:
      return "LSDYNA_Acceleration";
    default:
      return nullptr;
  }
}

// The name of `code` or nullptr; codes beyond the 32-bit range have none.
const char* nameOf(const char* (*table)(std::int64_t), std::uint64_t code) {
  // The limit is tested while the code is still unsigned; converted first, a code above the signed
  // 64-bit range would turn negative. It also ensures that the later cast to a 32-bit enum loses
  // no bits.
  return code <= 0x7fffffffu ? table(static_cast<std::int64_t>(code)) : nullptr;
}

constexpr const char* kNamespace = "korvelqd::io::d3plot::lsdyna::";

// `code` as a value of E when `table` names it; otherwise throws
// "<namespace><what><code><end>".
template <class E>
E fromCode(std::uint64_t code, const char* (*table)(std::int64_t), const char* what, const char* end = "'!") {
  // The inner parentheses matter: what + std::to_string(code) makes a std::string first, as two
  // plain character pointers cannot be added. Code 47 given to Int2Id yields
  // "korvelqd::io::d3plot::lsdyna::Int2Id:Cannot identify id from flag '47'".
  if (!nameOf(table, code)) throw std::runtime_error(kNamespace + (what + std::to_string(code)) + end);
  // The enums have a fixed underlying type, so a value without an enumerator is still valid.
  // SolverMeshIdentifier and the enums in extra rely on this, as they declare no enumerators.
  return static_cast<E>(code);
}

// An enum value can be made by a cast from any number, so the name is looked up again here. The
// test comes before the output, so nothing has been written to os when this throws.
template <class E>
std::ostream& writeName(std::ostream& os, E value, const char* (*table)(std::int64_t), const char* error) {
  const char* name = table(static_cast<std::int64_t>(value));
  if (!name) throw std::runtime_error(kNamespace + std::string(error));
  return os << name;
}

}  // namespace

SolverMeshIdentifier Int2Id::operator()(std::uint64_t code) const {
  // Passes its own ending, because this text closes with a quote alone where the default adds an
  // exclamation mark.
  return fromCode<SolverMeshIdentifier>(code, solverMeshName, "Int2Id:Cannot identify id from flag '", "'");
}

Scalar Int2Scalar::operator()(std::uint64_t code) const {
  return fromCode<Scalar>(code, scalarName, "Int2Scalar: Unknown flag '");
}

Vector Int2Vector::operator()(std::uint64_t code) const {
  return fromCode<Vector>(code, vectorName, "Int2Vector: Unknown flag '");
}

namespace extra {

Scalar Int2Scalar::operator()(std::uint64_t code) const {
  // Accepts 0 to 95, 100 and 125. Code 900, which the Int2Scalar outside extra converts, throws
  // here.
  return fromCode<Scalar>(code, extraScalarName, "extra::Int2Scalar: Unknown flag '");
}

// The text names no "extra::", as it always has.
Vector Int2Vector::operator()(std::uint64_t code) const {
  return fromCode<Vector>(code, extraVectorName, "Int2Vector: Unknown flag '");
}

// Shares its name with the writer outside extra; the type of the value, not its number, decides
// which table is searched.
std::ostream& writeScalar(std::ostream& os, Scalar value) {
  return writeName(os, value, extraScalarName, "extra::writeScalar: Unknown scalar!");
}

std::ostream& writeVector(std::ostream& os, Vector value) {
  return writeName(os, value, extraVectorName, "extra::writeVector: Unknown vector!");
}

// Scoped enums do not convert to integers by themselves, so streaming one needs these operators.
// They sit in the namespace of their enums, where argument-dependent lookup finds them from other
// namespaces.
std::ostream& operator<<(std::ostream& os, Scalar value) { return writeScalar(os, value); }
std::ostream& operator<<(std::ostream& os, Vector value) { return writeVector(os, value); }

}  // namespace extra

// A value obtained from Int2Id has a name and does not throw here; one made by a plain cast may.
std::ostream& writeSolverMeshIdentifier(std::ostream& os, SolverMeshIdentifier value) {
  return writeName(os, value, solverMeshName, "writeSolverMeshIdentifier: Unknown solverMeshIdentifier!");
}

std::ostream& writeScalar(std::ostream& os, Scalar value) {
  return writeName(os, value, scalarName, "writeScalar: Unknown scalar!");
}

std::ostream& writeVector(std::ostream& os, Vector value) {
  return writeName(os, value, vectorName, "writeVector: Unknown vector!");
}

std::ostream& operator<<(std::ostream& os, SolverMeshIdentifier value) { return writeSolverMeshIdentifier(os, value); }
std::ostream& operator<<(std::ostream& os, Scalar value) { return writeScalar(os, value); }
std::ostream& operator<<(std::ostream& os, Vector value) { return writeVector(os, value); }

// The tests run upwards, so each needs only its upper limit. 900 gives LSDYNA_Temperature and 1003
// gives D3PL_Vorticity_CESE. A code in range but without a name, such as 96 or 950, throws in the
// converter. -1 becomes 2^64 - 1 as an unsigned value, lies above all the limits and writes
// nothing.
std::ostream& writeOutputVar(std::ostream& os, std::int64_t code) {
  const auto c = static_cast<std::uint64_t>(code);
  if (c <= 899) return extra::writeScalar(os, extra::Int2Scalar()(c));
  if (c <= 999) return writeScalar(os, Int2Scalar()(c));
  if (c <= 1899) return extra::writeVector(os, extra::Int2Vector()(c));
  if (c <= 1999) return writeVector(os, Int2Vector()(c));
  return os;
}

// Gives an empty string where writeOutputVar writes nothing, that is for negative codes and from
// 2000 on; its exceptions pass through to the caller.
std::string outputVarName(std::int64_t code) {
  std::ostringstream s;
  writeOutputVar(s, code);
  return s.str();
}

// Goes by range alone: 950 counts as a scalar although it has no name. A negative code becomes
// huge as an unsigned value and is therefore neither scalar nor vector.
bool isScalar(std::int64_t code) { return static_cast<std::uint64_t>(code) < 1000; }

bool isVector(std::int64_t code) {
  const auto c = static_cast<std::uint64_t>(code);
  return c >= 1000 && c <= 1999;
}

}  // namespace korvelqd::io::d3plot::lsdyna
