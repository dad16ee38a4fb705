#pragma once

#include <cstdint>

namespace vgashow {

// The show's one pseudo-random generator: a 32-bit linear congruential
// generator (multiplier 0x08088405, increment 1) whose draws take the top 16
// bits of the 48-bit product of the new state and the range. It starts from 0
// on every run, so every run draws the same numbers.
class RandomGenerator {
 public:
  // Advances the state one step and returns a number from 0 to n - 1
  // (0 when n is 0).
  std::uint16_t Random(std::uint16_t n) {
    random_seed_ = random_seed_ * 134775813u + 1u;
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(random_seed_) * n) >> 32);
  }

  std::uint32_t RandomSeed() const { return random_seed_; }

 private:
  std::uint32_t random_seed_ = 0;
};

}  // namespace vgashow
