#ifndef OSTRA_EXPORT_EXPORTER_DVP_H_
#define OSTRA_EXPORT_EXPORTER_DVP_H_

// Writes the whole project as the JSON project file (".dvp"), 7-bit text with
// CR LF line ends:
//
//   {
//   "file_content":"VeltanProject",
//   "file_version":"1.0",
//   "date":<local time of the export, ms since 1970-01-01>,
//   "system":<system record>,
//   "sets":[            then "sensors", "units", "quantities", "dcf_files"
//     <record>,         one item a line, indented by two spaces; an empty
//     <record>          list leaves one empty line
//   ],
//   "measurements":[
//     <measurement>     only those that pass the measurement filter
//   ]
//   }                   without a line end
//
// Before writing, the project is renumbered (reIndex), so the references in
// the records are positions in the file's arrays: the export changes the ids
// of the project's records. DCF strings are written as JSON strings, and every
// character above 127 in any text as a \u escape of its UTF-16 code units, so
// the file always parses and loses nothing.

#include <string>

#include "export/exporter_generic.h"
#include "export/text_file_writer.h"
#include "model/record_generic.h"

namespace ostra {

class TExporterDVP : public TExporterGeneric {
 public:
  explicit TExporterDVP(TVeltanProject& veltanProject);
  ~TExporterDVP() override;

  // Kept for callers that set it; the file is always plain text.
  bool compress() const { return FCompress; }
  void setCompress(bool value) { FCompress = value; }

 protected:
  void Execute() override;

 private:
  void writeProject(TTextFileWriter& dvpWriter);
  // The items of one list, "," CR LF between two; the caller ends the line.
  template <class List>
  static void writeRecords(TTextFileWriter& dvpWriter, const List& records);
  void writeDCFStrings(TTextFileWriter& dvpWriter);
  void writeMeasurements(TTextFileWriter& dvpWriter);
  // Two spaces and the record's JSON text.
  static void appendItem(TTextFileWriter& dvpWriter, const TRecordGeneric& record);

  bool FCompress = false;
};

}  // namespace ostra

#endif  // OSTRA_EXPORT_EXPORTER_DVP_H_
