/*
 * Implements TGSF's re-stabilisation, the column and row operations that keep the output table,
 * extra tables and spectrum list in step with the parameter table, and the version-dependent
 * stream layout. RedoStabilization sums consecutive rows into blocks, searches each block's gain
 * through the calibration, writes the result back to every row of the block and finally stores all
 * gains in a "Stab" column through addCol. Reading picks the optional fields and the position of
 * the calibration section by container version, then repairs cosmics of old files.
 */
#include "gammatools/gsf.h"

#include <algorithm>
#include <limits>

#include "gammatools/fit_engine.h"
#include "util/error.h"

namespace ostra {
namespace {

// Layout changes by container version.
constexpr int32_t kFirstWithCalibration = 1235;  // calibration after the output table
// Versions 1235 to 1241 store the calibration right after the log; later versions store it after
// the extra tables.
constexpr int32_t kFirstWithExtraTables = 1236;
constexpr int32_t kOnlyWithThreeShortBackgrounds = 1237;
constexpr int32_t kFirstWithFullBackgrounds = 1238;
constexpr int32_t kFirstWithLog = 1239;
constexpr int32_t kFirstWithOxides = 1240;
constexpr int32_t kLastWithEarlyCalibration = 1241;
constexpr int32_t kLastWithLegacyCosmics = 1240;

// Older files stored the first 75 bins of a background only.
constexpr size_t kShortBackgroundBins = 75;
// Passed as the upper channel, so a block's counts are summed from stabLLD up with no upper limit.
constexpr int32_t kSumToLastChannel = std::numeric_limits<int32_t>::max();
constexpr float kStabilizationSearchStep = 0.01f;
// The quality of a block whose fit failed: no limit accepts it.
constexpr float kNoQuality = std::numeric_limits<float>::infinity();

constexpr char kLegacyDetector[] = "KVR508";
constexpr char kCosmicsHeader[] = "Cosmics";
constexpr int32_t kCosmicsChannel = 255;

// Lines of a text broken at CR LF, CR or LF; a final line break adds no
// empty line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // A lone CR or LF ends a line. For example, "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a",
    // "" and "b", and an empty text gives no lines.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    const bool crlf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
  return lines;
}

// Raises what table.InsertCol(index, header) would raise, leaving the table
// as it is.
void probeInsertCol(const TMPA& table, int32_t index, const std::string& header) {
  // The probe copies only the headers and no rows, so the check is cheap and the real table is
  // never touched.
  TMPA probe;
  probe.Initialize(table.getHeaders(), 0);
  probe.InsertCol(index, header);
}

}  // namespace

void TGSF::setSpectra(TSpectra spectra) {
  if (spectra.empty()) throw OstraError("Error in TGSF.setSpectra: no spectra given", TErrorKind::ekInternalFault);
  // The channel count is read before the move empties `spectra`.
  const int32_t channels = spectra.front()->getLength();
  GammaSpectra.spectra() = std::move(spectra);
  GammaSpectra.setMCAchannels(channels);
}

// --- stabilisation -------------------------------------------------------------

void TGSF::RedoStabilization(int32_t stabCounts, int32_t stabLLD, float Chi2, float minElapsedLifetime,
                             bool FullUpdate) {
  requireSpectrumPerRow("RedoStabilization");
  const int32_t rowCount = rows();
  float a1 = _gammaTools.getStabPar(1);
  // Starting as failed makes the first block search the whole stabilisation interval whatever
  // FullUpdate is.
  bool previousFailed = true;
  _blocksAccepted = 0;
  _blocksRejected = 0;
  _blockEnds.clear();
  int32_t i = 0;
  while (i < rowCount) {
    const int32_t start = i;
    // The call advances i past the rows it summed, so the block covers rows start to i - 1 and the
    // loop ends once every row is used.
    const std::unique_ptr<TGammaSpectrum> block = GammaSpectra.getSpectrumSummedTC(
        i, static_cast<float>(stabCounts), stabLLD, kSumToLastChannel, minElapsedLifetime);
    // Each block starts its search from the last accepted gain.
    block->setA1(a1);
    const float quality = stabilizeBlock(*block, FullUpdate || previousFailed, start, i - 1);
    // kNoQuality is infinite and fails every finite limit.
    const bool success = quality < Chi2;  // NaN fails too
    if (success) a1 = block->a1();
    ++(success ? _blocksAccepted : _blocksRejected);
    // Every row of the block gets the same gain; a failed block writes the last accepted gain, not
    // its own result.
    for (int32_t r = start; r < i; ++r) {
      spectrum(r).setA1(a1);
      spectrum(r).setStabValid(success);
      if (!success) Tag(r, kStabilizationFailed);
    }
    _blockEnds.push_back(i);
    if (_rowsSettledNotifier) _rowsSettledNotifier(i);
    previousFailed = !success;
    // Multiplying in 64 bits keeps i*100 from overflowing on very long projects; a block ending at
    // row 50 of 200 reports 25.
    reportProgress(static_cast<int32_t>(int64_t{i} * 100 / rowCount));
  }
  StoreA1InMPA();
}

float TGSF::stabilizeBlock(TGammaSpectrum& block, bool fullUpdate, int32_t firstRow, int32_t lastRow) {
  try {
    // Only FitError is turned into a failed block; any other error ends RedoStabilization.
    return _gammaTools.UpdateStabilization(block, fullUpdate, kStabilizationSearchStep);
  } catch (const FitError& error) {
    if (_fitFailureNotifier) _fitFailureNotifier(firstRow, lastRow, error.what());
    return kNoQuality;
  }
}

void TGSF::StoreA1InMPA() {
  requireSpectrumPerRow("StoreA1InMPA");
  // TGSF::addCol is the override, so the output and extra tables also get the "Stab" column once
  // the output table is initialised.
  const int32_t column = addCol("Stab");
  for (int32_t r = 0; r < rows(); ++r) setValue(column, r, spectrum(r).a1());
}

void TGSF::requireSpectrumPerRow(const char* operation) const {
  const int32_t rowCount = rows();
  // Extra tags are allowed; only fewer spectra or tags than rows is a fault.
  if (GammaSpectra.count() != rowCount || tags().size() < static_cast<size_t>(rowCount)) {
    throw OstraError(std::string("Error in TGSF.") + operation + ": " + std::to_string(GammaSpectra.count()) +
                     " spectra and " + std::to_string(tags().size()) + " tags for " +
                     std::to_string(rowCount) + " rows",
                     TErrorKind::ekInternalFault);
  }
}

void TGSF::reportProgress(int32_t percentage) const {
  if (ProgressNotifier) ProgressNotifier(percentage, std::string());
}

// --- tables --------------------------------------------------------------------

std::vector<std::string> TGSF::getheadersIncludingFitResults() const {
  std::vector<std::string> headers = getHeaders();
  const std::vector<std::string> fitHeaders = _gammaTools.getFitresultHeaders();
  headers.insert(headers.end(), fitHeaders.begin(), fitHeaders.end());
  return headers;
}

void TGSF::InitializeOutputGrid() { _output.Initialize(getheadersIncludingFitResults(), 0); }

TEnergySpectrum TGSF::getCosmicBG(float cosmicScaler) const {
  TEnergySpectrum scaled;
  for (size_t j = 0; j < scaled.size(); ++j) scaled[j] = CosmicBG[j] * cosmicScaler;
  return scaled;
}

std::vector<std::string> TGSF::getOutputEXdescriptors() const {
  std::vector<std::string> descriptors;
  for (const OutputEX& extra : _outputEX) descriptors.push_back(extra.descriptor);
  return descriptors;
}

const TMPA* TGSF::getOutputEX(int32_t index) const {
  // Negative or too-large indices both give nullptr.
  if (index < 0 || static_cast<size_t>(index) >= _outputEX.size()) return nullptr;
  return _outputEX[index].table.get();
}

int32_t TGSF::addCol(const std::string& header) {
  // Taken before TMPA::addCol grows this table. Inserting at this index puts the new header after
  // the parameter columns and before the fit-result headers, e.g. at index 5 for 5 parameter
  // columns.
  const int32_t parameterColumns = cols();
  if (_output.cols() >= parameterColumns) {
    // Every table is checked before any of them changes.
    probeInsertCol(*this, 0, header);
    probeInsertCol(_output, parameterColumns, header);
    for (const OutputEX& extra : _outputEX) probeInsertCol(*extra.table, extra.table->cols(), header);
    _output.InsertCol(parameterColumns, header);
    for (OutputEX& extra : _outputEX) extra.table->InsertCol(extra.table->cols(), header);
  }
  // The parameter table changes last, after every check and insertion in the other tables has
  // succeeded.
  return TMPA::addCol(header);
}

void TGSF::addRow() {
  // Each row operation is matched by the same change to the spectrum list, keeping spectra and
  // rows equal in number.
  TMPA::addRow();
  GammaSpectra.AddSpectrum();
}

void TGSF::addRows(int32_t count) {
  TMPA::addRows(count);
  GammaSpectra.AddSpectra(count);
}

void TGSF::removeRow(int32_t index, int32_t count) {
  TMPA::removeRow(index, count);
  GammaSpectra.removeSpectra(index, count);
}

// --- stream --------------------------------------------------------------------

void TGSF::serializeToStream(TByteStream& stream) const {
  TMPA::serializeToStream(stream);
  stream.writeInt32(kObjectVersion);
  // Flags are written as -1 or 0; reading takes any nonzero value as true.
  stream.writeInt32(_concInPPM ? -1 : 0);
  stream.writeInt32(_asOxides ? -1 : 0);
  // This order must match readBackgrounds.
  for (const TEnergySpectrum* background : {&BGSpectrum, &CosmicBG, &CarrierBG}) {
    stream.writeFloats(background->data(), background->size());
  }
  GammaSpectra.serializeToStream(stream);
  _output.serializeToStream(stream);
  _projectLog.serializetoStream(stream);
  writeDescriptors(stream);
  for (const OutputEX& extra : _outputEX) extra.table->serializeToStream(stream);
  // Written last because reading lets the calibration section run to the end of the stream.
  _gammaTools.serializeToStream(stream);
}

void TGSF::writeDescriptors(TByteStream& stream) const {
  std::string descriptors;
  for (const OutputEX& extra : _outputEX) descriptors += extra.descriptor + "\r\n";
  stream.writeTruncatedUtf16(descriptors);
}

void TGSF::serializeFromStream(TByteStream& stream) {
  TMPA::serializeFromStream(stream);
  int32_t version;
  if (!stream.tryReadInt32(version)) throw OstraError("cannot read objectversion in Unit_GSF", TErrorKind::ekBadInput);
  _concInPPM = stream.readInt32() != 0;
  // The && short-circuit means files before version 1240, which have no oxide field, read nothing
  // here.
  _asOxides = version >= kFirstWithOxides && stream.readInt32() != 0;
  readBackgrounds(stream, version);
  GammaSpectra.serializeFromStream(stream);
  _output.serializeFromStream(stream);
  if (version >= kFirstWithLog) _projectLog.serializeFromStream(stream);
  bool ended = false;
  // In versions 1235 to 1241, a stream that ends after the calibration holds no extra tables.
  // Otherwise any extra tables follow it. Versions before 1235 carry no calibration.
  if (version >= kFirstWithCalibration && version <= kLastWithEarlyCalibration) {
    _gammaTools.serializeFromStream(stream);
    ended = stream.position() >= stream.size();
  }
  if (!ended) {
    if (version >= kFirstWithExtraTables) readExtraTables(stream);
    // From version 1242 the calibration follows the extra tables.
    if (version > kLastWithEarlyCalibration) _gammaTools.serializeFromStream(stream);
  }
  if (version <= kLastWithLegacyCosmics) repairLegacyCosmics();
}

void TGSF::readBackgrounds(TByteStream& stream, int32_t version) {
  // Zeroing first leaves bins 75 to 299 of short backgrounds, and the backgrounds an old file
  // lacks, at zero.
  BGSpectrum.fill(0);
  CosmicBG.fill(0);
  CarrierBG.fill(0);
  if (version >= kFirstWithFullBackgrounds) {
    for (TEnergySpectrum* background : {&BGSpectrum, &CosmicBG, &CarrierBG}) {
      stream.readFloats(background->data(), background->size());
    }
    return;
  }
  // Versions before 1238 store 75 bins; only version 1237 stores all three backgrounds, the others
  // only BGSpectrum.
  stream.readFloats(BGSpectrum.data(), kShortBackgroundBins);
  if (version == kOnlyWithThreeShortBackgrounds) {
    stream.readFloats(CosmicBG.data(), kShortBackgroundBins);
    stream.readFloats(CarrierBG.data(), kShortBackgroundBins);
  }
}

void TGSF::readExtraTables(TByteStream& stream) {
  // Writers store only the first L bytes of a text of L UTF-16 code units;
  // the code units never stored read as zero, and the text ends at the first
  // of them. A file may therefore name fewer tables than it holds; the
  // calibration reader finds its section behind any tables left unread.
  std::string text = stream.readTruncatedUtf16();
  // When find returns npos, the min keeps the whole text.
  text.resize(std::min(text.find('\0'), text.size()));
  _outputEX.clear();
  for (std::string& descriptor : splitLines(text)) {
    _outputEX.push_back(OutputEX{std::move(descriptor), std::make_unique<TMPA>()});
    // Each table section follows the descriptor text in descriptor order.
    _outputEX.back().table->serializeFromStream(stream);
  }
}

void TGSF::repairLegacyCosmics() {
  if (_gammaTools.detectorID() != kLegacyDetector) return;
  const int32_t column = HeaderToColumnIndex(kCosmicsHeader);
  if (column < 0 || column >= cols()) return;
  // Rows without a spectrum are skipped rather than indexed.
  const int32_t rowCount = std::min(rows(), GammaSpectra.count());
  for (int32_t r = 0; r < rowCount; ++r) {
    const TMCASpectrum& channels = spectrum(r).MCASpectrum();
    // Spectra of 255 channels or fewer leave the row's cosmics value unchanged.
    if (channels.size() > static_cast<size_t>(kCosmicsChannel)) setValue(column, r, channels[kCosmicsChannel]);
  }
  log(0, "Just fixed cosmics on a Halvorsk data project file");
}

}  // namespace ostra
