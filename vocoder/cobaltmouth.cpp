#include "vocoder/cobaltmouth.h"

#include "vocoder/factory_programs.h"
#include "vocoder/parameter_table.h"

namespace cobaltmouth {

namespace {

void declareParameters(tov::Plugin &plugin) {
  for (const ParamRow &row : kParamTable) {
    if (row.kind == tov::ParamKind::Choice) {
      std::vector<std::string> texts(row.choices, row.choices + row.choiceCount);
      plugin.addParameter(tov::makeChoiceParam(row.id, row.name, std::move(texts),
                                               static_cast<int32_t>(row.defaultValue)));
      continue;
    }
    tov::ParamSpec spec;
    spec.kind = row.kind;
    spec.id = row.id;
    spec.name = row.name;
    spec.unit = row.unit;
    spec.min = row.min;
    spec.max = row.max;
    spec.defaultValue = row.defaultValue;
    spec.skew = 1.0f;
    spec.log = row.log;
    spec.decimals = row.decimals;
    spec.automatable = true;
    plugin.addParameter(spec);
  }
}

void addFactoryPrograms(tov::Plugin &plugin) {
  for (int p = 0; p < kProgramCount; ++p) {
    std::vector<float> values(kParamCount);
    for (int i = 0; i < kParamCount; ++i) values[static_cast<size_t>(i)] = kProgramValues[i][p];
    plugin.addProgram(kProgramNames[p], std::move(values));
  }
}

} // namespace

Cobaltmouth::Cobaltmouth() {
  name = "Cobaltmouth";
  vendor = "ZEMBRA7";
  uniqueId = vst::fourCC('Z', 'C', 'm', 't');
  version = 1000;
  declareParameters(*this);
  addFactoryPrograms(*this);
}

Cobaltmouth::~Cobaltmouth() = default;

void Cobaltmouth::render(const tov::ProcessBlock &) {}

} // namespace cobaltmouth
