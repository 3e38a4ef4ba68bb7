#pragma once
// Discrete-element (DES) values of one state: one block of raw words per
// state variable (value j of a block belongs to particle j), with the
// variable's name and data form, and views of the series that stay the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3plot/ConstView.h"
#include "d3plot/DESHandler.h"

class DESState {
 public:
  // Blocks for the last NSEV variables of `block` (control block 0), each of
  // NDESE words of `wordSize` bytes, zero-filled.
  DESState(std::int64_t wordSize, const DESControlBlock& block);

  // Distributes the NSEV words of the next particle over the blocks.
  void addParticle_(const char* words);

  std::size_t numVarsPerParticle() const { return dataBlocks_.size(); }
  std::int64_t numParticles() const;
  std::int64_t wordSize() const { return wordSize_; }
  const char* dataBlock(std::size_t i) const { return dataBlocks_.at(i).data(); }
  std::int64_t numValues(std::size_t i) const;
  const std::string& variableName(std::size_t i) const { return names_.at(i); }
  DESFlag_F variableType(std::size_t i) const { return types_.at(i); }

  // The node of each particle (in particle order) and the other series that
  // stay the same.
  void setNodes(d3plot::ConstView<std::int64_t> v) { nodes_ = v; }
  void setPartIds(d3plot::ConstView<std::int64_t> v) { partIds_ = v; }
  void setRadius(d3plot::ConstView<double> v) { radius_ = v; }
  void setMass(d3plot::ConstView<double> v) { mass_ = v; }
  void setInertia(d3plot::ConstView<double> v) { inertia_ = v; }
  d3plot::ConstView<std::int64_t> nodes() const { return nodes_; }
  d3plot::ConstView<std::int64_t> partIds() const { return partIds_; }
  d3plot::ConstView<double> radius() const { return radius_; }
  d3plot::ConstView<double> mass() const { return mass_; }
  d3plot::ConstView<double> inertia() const { return inertia_; }

 private:
  void initializeHeader_(const DESControlBlock& block);

  std::int64_t wordSize_;
  std::vector<std::vector<char>> dataBlocks_;
  std::vector<std::string> names_;
  std::vector<DESFlag_F> types_;
  std::int64_t cursor_ = 0;
  d3plot::ConstView<std::int64_t> nodes_;
  d3plot::ConstView<std::int64_t> partIds_;
  d3plot::ConstView<double> radius_;
  d3plot::ConstView<double> mass_;
  d3plot::ConstView<double> inertia_;
};
