// Programs: placeholder until the program operations land.
#include "framework/plugin.h"

namespace tov {

void Plugin::addProgram(std::string programName, std::vector<float> &&values) {
  programs.push_back(Program{std::move(programName), std::move(values)});
}
void Plugin::setProgram(int) {}
uint8_t Plugin::lockMask() const { return 0; }
bool Plugin::isLocked(int, uint8_t) const { return false; }

} // namespace tov
