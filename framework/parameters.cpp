// SPDX-License-Identifier: MIT
// Declaring parameters, the common write step, display texts and text input.
#include "framework/plugin.h"
#include "framework/value_math.h"

namespace tov {

// Returns the index that addresses both params_ and paramValues_, so the two vectors must grow in
// step.
int Plugin::addParameter(const ParamSpec &spec) {
  params_.push_back(spec);
  auto cell = std::make_unique<std::atomic<float>>(params_.back().toNormalized(spec.defaultValue));
  try {
    paramValues_.push_back(std::move(cell));
  } catch (...) {
    // Drops the descriptor whose cell could not be appended; otherwise parameterCount would admit
    // an index with no cell.
    params_.pop_back();
    throw;
  }
  return static_cast<int>(params_.size()) - 1;
}

// The index is not checked here, so callers must pass a valid one.
void Plugin::writeNormalized(int index, float normalized) {
  const float n = clamp01(normalized);
  paramValues_[static_cast<size_t>(index)]->store(n, std::memory_order_relaxed);
  // Counting after the store means a render that sees the new count also reads this value or a
  // later one.
  parameterChanges_.fetch_add(1, std::memory_order_release);
  parameterChanged(index, params_[static_cast<size_t>(index)].toPlain(n));
}

void Plugin::setParameterPlain(int index, float plain) {
  if (index < 0 || index >= parameterCount()) return;
  writeNormalized(index, params_[static_cast<size_t>(index)].toNormalized(plain));
}

// A number outside the range still returns true, since writeNormalized clamps it.
bool Plugin::setParameterFromText(int index, const char *text) {
  if (index < 0 || text == nullptr || index >= parameterCount()) return false;
  float plain = 0.0f;
  if (!params_[static_cast<size_t>(index)].parseValue(text, plain)) return false;
  setParameterPlain(index, plain);
  return true;
}

std::string Plugin::parameterText(int index) {
  const float x = plainValue(index);
  std::string text;
  if (formatParameter(index, x, text)) return text;
  return params_[static_cast<size_t>(index)].formatValue(x);
}

} // namespace tov
