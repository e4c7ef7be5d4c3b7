#ifndef OSTRA_REPORT_VERDICT_TABLE_H_
#define OSTRA_REPORT_VERDICT_TABLE_H_

// The day's verdicts (TQualityChecks) on the page twice: as a table at the
// top for the person in the field, one line per check (a row of class v-pass,
// v-warn or v-fail) with its status, its figure with what it found (each
// outage, gap or stretch) and its threshold;
// and as a JSON block inside the page,
//
//   <script type="application/json" id="qc">[{"check":"GPS outages",
//     "status":"warn","value":130.2,"unit":"s","threshold":1}, ...]</script>
//
// for a script that collects them across an archive of surveys. A value or
// threshold that does not exist is null there.

#include <string>
#include <vector>

#include "report/quality_checks.h"

namespace ostra {

class TVerdictTable {
 public:
  static void write(const std::vector<TQualityVerdict>& verdicts, std::string& out);
  static void writeJson(const std::vector<TQualityVerdict>& verdicts, std::string& out);
};

}  // namespace ostra

#endif  // OSTRA_REPORT_VERDICT_TABLE_H_
