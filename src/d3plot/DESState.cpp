#include "d3plot/DESState.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "d3plot/Counts.h"

namespace {

const std::string kClass = "DESState::";

}  // namespace

DESState::DESState(std::int64_t wordSize, const DESControlBlock& block) : wordSize_(wordSize) {
  const std::string where = kClass + "DESState";
  if (block.NSEV < 1) throw std::runtime_error(where + ":numVarsPerParticle must be >=1");
  if (block.NDESE < 0) throw std::runtime_error(where + "::numParticles must be >= 0");
  if (wordSize_ != 4 && wordSize_ != 8) throw std::runtime_error(where + ":invalid word size");
  if (static_cast<std::size_t>(block.NSEV) > block.variables.size())
    throw std::runtime_error(where + ":NSEV = '" + std::to_string(block.NSEV) + "' exceeds the " +
                             std::to_string(block.variables.size()) + " variables of the control block");
  const std::int64_t blockBytes = d3plot::mulCounts(block.NDESE, wordSize_, where);
  dataBlocks_.assign(static_cast<std::size_t>(block.NSEV), std::vector<char>(static_cast<std::size_t>(blockBytes)));
  initializeHeader_(block);
}

void DESState::initializeHeader_(const DESControlBlock& block) {
  const std::size_t first = block.variables.size() - dataBlocks_.size();
  for (std::size_t k = first; k < block.variables.size(); ++k) {
    names_.push_back(block.variables[k].name());
    types_.push_back(block.variables[k].F());
  }
}

void DESState::addParticle_(const char* words) {
  if (cursor_ + wordSize_ > static_cast<std::int64_t>(dataBlocks_.front().size()))
    throw std::out_of_range(kClass + "addParticle_:more particles than the state holds");
  for (std::size_t k = 0; k < dataBlocks_.size(); ++k)
    std::memcpy(dataBlocks_[k].data() + cursor_, words + static_cast<std::int64_t>(k) * wordSize_,
                static_cast<std::size_t>(wordSize_));
  cursor_ += wordSize_;
}

std::int64_t DESState::numParticles() const {
  return static_cast<std::int64_t>(dataBlocks_.at(0).size()) / wordSize_;
}

std::int64_t DESState::numValues(std::size_t i) const {
  return static_cast<std::int64_t>(dataBlocks_.at(i).size()) / wordSize_;
}
