#ifndef OSTRA_IMPORT_LEGACY_DESCRIPTIONS_H_
#define OSTRA_IMPORT_LEGACY_DESCRIPTIONS_H_

// The sensor description lines that older acquisition software never wrote,
// as the legacy fixer hands them to the importer: data lines of each of these
// sensors need a description to be imported. Each is one line of compact JSON,
// an array holding the sensor object.

#include <string>

#include "util/json.h"

namespace ostra {

// STABSPECTRO (class "Veltan"): the results of the old borehole software's
// spectrum analysis, one quantity per nuclide with its concentration window.
const std::string& stabSpectroSensorLine();
// GPS_external (class "GPS"): date, position, heights, satellites and hDOP.
const std::string& gpsSensorLine();
// JSON_external (class "External"): one number quantity per member of `v`,
// the "v" object of the first external-data line of a file.
std::string externalSensorLine(const json::Value& v);

}  // namespace ostra

#endif  // OSTRA_IMPORT_LEGACY_DESCRIPTIONS_H_
