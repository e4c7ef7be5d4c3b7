#ifndef OSTRA_GAMMATOOLS_GSF_H_
#define OSTRA_GAMMATOOLS_GSF_H_

// TGSF, the in-memory form of a GSF file: a parameter table whose row r
// belongs to spectrum r of its spectrum list, together with the calibration,
// three background spectra, an output table for fit results, named extra
// output tables and the project log. It can re-stabilise its spectra block by
// block against the calibration.
//
// Invariant: the spectrum list holds as many spectra as the table has rows;
// addRow, addRows, removeRow and DeleteRow change both. InsertRow, appendRow
// and pasteRow are the table's own and leave the spectra alone.
//
// File layout (little-endian, container version 1242): the table section,
// int32 version, int32 concInPPM and asOxides (0 or -1), three backgrounds of
// 300 float32, the spectrum-list section, the output-table section, the log
// section, int32 L and the first L bytes of the UTF-16LE descriptor text
// (each descriptor followed by CR LF), one table section per extra table, and
// the calibration section, which runs to the end of the stream. Reading also
// takes the layouts of versions 1235 to 1241 and older.
//
// Not thread-safe: a container belongs to the thread that builds or reads it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gammatools/byte_stream.h"
#include "gammatools/gamma_spectra.h"
#include "gammatools/gamma_tools.h"
#include "gammatools/gamma_types.h"
#include "gammatools/mpa.h"
#include "gammatools/project_log.h"

namespace ostra {

// Progress of a long operation: percentage 0 to 100 and a note.
using TGSF_ProgressNotifier = std::function<void(int32_t percentage, const std::string& Note)>;
// A block of rows, firstRow to lastRow, whose re-stabilisation fit failed,
// and the fit's message.
using TGSF_FitFailureNotifier =
    std::function<void(int32_t firstRow, int32_t lastRow, const std::string& reason)>;
// Told after each block of a re-stabilisation with the number of leading
// rows whose gain and stabValid it has settled; it does not touch their
// spectra again.
using TGSF_RowsSettledNotifier = std::function<void(int32_t rows)>;

class TGSF : public TMPA {
 public:
  static constexpr int32_t kObjectVersion = 1242;
  // The tag reason of rows whose stabilisation failed.
  static constexpr uint16_t kStabilizationFailed = 4;

  // No rows, an empty calibration, output table, log and extra-table list,
  // zero backgrounds, concentrations in activity units and not as oxides.
  TGSF() = default;

  // The owned calibration.
  TGammaTools& gammaTools() { return _gammaTools; }
  const TGammaTools& gammaTools() const { return _gammaTools; }
  // An unset notifier is skipped.
  void setProgress(TGSF_ProgressNotifier progress) { ProgressNotifier = std::move(progress); }
  // Told of every block whose fit fails in RedoStabilization; may be unset.
  void setFitFailureNotifier(TGSF_FitFailureNotifier notifier) { _fitFailureNotifier = std::move(notifier); }
  // Told of the rows settled after each block in RedoStabilization; may be unset.
  void setRowsSettledNotifier(TGSF_RowsSettledNotifier notifier) { _rowsSettledNotifier = std::move(notifier); }

  // The spectrum list takes over `spectra` and the channel count of the
  // first. Raises OstraError (an internal fault) for an empty array.
  void setSpectra(TSpectra spectra);
  // The spectrum of row `index` (0 <= index < getSpectra().count()), still
  // owned by the list.
  TGammaSpectrum& spectrum(int32_t index) { return GammaSpectra.Spectrum(index); }
  const TGammaSpectrum& spectrum(int32_t index) const { return GammaSpectra.Spectrum(index); }
  const TGammaSpectra& getSpectra() const { return GammaSpectra; }
  // Exchanges the spectrum lists of the two containers, nothing else: a
  // container may so hold another's spectra for a while without a copy.
  void swapSpectra(TGSF& other) noexcept { GammaSpectra.swap(other.GammaSpectra); }

  // Re-determines every spectrum's gain in blocks of consecutive spectra
  // that hold at least `stabCounts` counts from channel `stabLLD` up and
  // `minElapsedLifetime` seconds of live time. A block is accepted when its
  // fit quality is below `Chi2`; a failed block keeps the last accepted gain
  // (the calibration's before any), its rows are tagged with
  // kStabilizationFailed, and the next block searches the whole
  // stabilisation interval, as does the first when `FullUpdate` is set.
  // A block whose fit raises FitError (absurd counts) fails the same way
  // and is passed to the fit-failure notifier. Reports the share of rows
  // done after every block, then StoreA1InMPA. Raises OstraError (an
  // internal fault) when rows lack a spectrum or a tag; other errors of the
  // search pass on.
  void RedoStabilization(int32_t stabCounts, int32_t stabLLD, float Chi2, float minElapsedLifetime,
                         bool FullUpdate);
  // Blocks of the last RedoStabilization whose fit was accepted, and those
  // whose fit was not (or failed).
  int32_t blocksAccepted() const { return _blocksAccepted; }
  int32_t blocksRejected() const { return _blocksRejected; }
  // The blocks of the last RedoStabilization, in order, each as the number
  // of leading rows settled once it was (what the rows-settled notifier was
  // told), failed blocks included; the last is the row count unless an error
  // cut the re-stabilisation short. Results made after the re-stabilisation
  // learn its blocks from here.
  const std::vector<int32_t>& blockEnds() const { return _blockEnds; }
  // Adds the column "Stab" (through addCol) holding each row's gain.
  void StoreA1InMPA();
  // The table's headers followed by the calibration's fit-result headers.
  std::vector<std::string> getheadersIncludingFitResults() const;
  // The output table gets getheadersIncludingFitResults() and no rows.
  void InitializeOutputGrid();

  const TMPA& getOutput() const { return _output; }
  bool asPPM() const { return _concInPPM; }
  bool asOxides() const { return _asOxides; }
  const TEnergySpectrum& getBGSpectrum() const { return BGSpectrum; }
  // The cosmic background per unit of the scaler, times `cosmicScaler`.
  TEnergySpectrum getCosmicBG(float cosmicScaler) const;
  const TEnergySpectrum& getCarrierBG() const { return CarrierBG; }
  // Descriptors of the extra tables, in order.
  std::vector<std::string> getOutputEXdescriptors() const;
  // The extra table at `index`; nullptr when there is none.
  const TMPA* getOutputEX(int32_t index) const;

  // Appends an event to the project log.
  void log(int32_t eventID, const std::string& event) { _projectLog.Log(eventID, event); }
  const TProjectLog& projectLog() const { return _projectLog; }

  void serializeToStream(TByteStream& stream) const override;
  // Replaces the container with a stored one of any version. Raises
  // "cannot read objectversion in Unit_GSF" without a container version;
  // errors of the sections pass on, and the stream's read error ends
  // reading where it ends early. The container then keeps what was read.
  void serializeFromStream(TByteStream& stream) override;

  // Appends a column. When the output table has been initialised (it has at
  // least as many columns as this table), the header also goes into it
  // after the parameter columns, and at the end of every extra table. Fails
  // with the table's message, changing nothing, when any of them has the
  // header already.
  int32_t addCol(const std::string& header) override;
  // The table's operations, and as many spectra added or removed.
  void addRow() override;
  void addRows(int32_t count) override;
  void removeRow(int32_t index, int32_t count) override;

 private:
  struct OutputEX {
    std::string descriptor;
    std::unique_ptr<TMPA> table;
  };

  // int32 L and the first L bytes of the UTF-16LE text of the descriptors,
  // each followed by CR LF.
  void writeDescriptors(TByteStream& stream) const;
  void readBackgrounds(TByteStream& stream, int32_t version);
  void readExtraTables(TByteStream& stream);
  // Files of detector "KVR508" up to version 1240 hold wrong cosmics: the
  // first "Cosmics" column takes channel 255 of each row's spectrum.
  void repairLegacyCosmics();
  // Raises OstraError, an internal fault, unless every row has a spectrum and a tag.
  void requireSpectrumPerRow(const char* operation) const;
  void reportProgress(int32_t percentage) const;
  // The quality of the block's gain search; +infinity, after telling the
  // fit-failure notifier, when the fit fails.
  float stabilizeBlock(TGammaSpectrum& block, bool fullUpdate, int32_t firstRow, int32_t lastRow);

  TGammaSpectra GammaSpectra;
  TGammaTools _gammaTools;
  TEnergySpectrum BGSpectrum{};
  TEnergySpectrum CosmicBG{};
  TEnergySpectrum CarrierBG{};
  TGSF_ProgressNotifier ProgressNotifier;
  TGSF_FitFailureNotifier _fitFailureNotifier;
  TGSF_RowsSettledNotifier _rowsSettledNotifier;
  int32_t _blocksAccepted = 0;
  int32_t _blocksRejected = 0;
  std::vector<int32_t> _blockEnds;
  TMPA _output;
  bool _concInPPM = false;
  bool _asOxides = false;
  TProjectLog _projectLog;
  std::vector<OutputEX> _outputEX;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_GSF_H_
