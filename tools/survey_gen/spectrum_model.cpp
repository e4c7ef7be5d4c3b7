#include "survey_gen/spectrum_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ostra {
namespace {

struct GammaLine {
  double energyKeV;
  double yield;  // photons per decay of the series' head, in equilibrium
};

// Main lines of each source. Lines below 180 keV are left out: they add
// nothing above the fit's lower window edge and are absorbed by the housing.
constexpr GammaLine kPotassiumLines[] = {{1460.8, 0.1066}};

// The first line is radium-226's; all others are those of radon's daughters
// Pb-214 and Bi-214, which the radon component shares.
constexpr GammaLine kUraniumLines[] = {{186.2, 0.036},  {242.0, 0.073},  {295.2, 0.184},  {351.9, 0.356},
                                       {609.3, 0.455},  {665.5, 0.015},  {768.4, 0.049},  {934.1, 0.031},
                                       {1120.3, 0.149}, {1238.1, 0.058}, {1377.7, 0.040}, {1408.0, 0.024},
                                       {1509.2, 0.021}, {1729.6, 0.029}, {1764.5, 0.153}, {1847.4, 0.020},
                                       {2118.6, 0.012}, {2204.1, 0.049}, {2447.9, 0.015}};

constexpr GammaLine kThoriumLines[] = {
    {238.6, 0.436}, {270.2, 0.035}, {300.1, 0.033},  {338.3, 0.113},  {463.0, 0.044}, {510.8, 0.081},
    {583.2, 0.306}, {727.3, 0.067}, {763.1, 0.018},  {794.9, 0.043},  {860.6, 0.045}, {911.2, 0.258},
    {964.8, 0.050}, {969.0, 0.158}, {1588.2, 0.032}, {1620.5, 0.015}, {2614.5, 0.359}};

// How the photons of a source reach the crystal.
struct Geometry {
  // Unscattered flux times the crystal's efficiency goes as energy^fluxExponent.
  double fluxExponent;
  // Share of a line's photons that arrive without scattering on the way.
  double unscatteredShare;
  // Decay length of the scattered continuum, as a fraction of the line energy:
  // the larger, the flatter the continuum.
  double scatterFalloff;
};

// Photons from the ground cross soil on their way up: most of them scatter,
// and the soil absorbs low energies more, which nearly makes up for the
// crystal's falling efficiency at high energies.
constexpr Geometry kGroundSource = {0.15, 0.4, 0.22};
// The detector sits inside a radon-bearing air volume: most photons arrive
// directly from close by, unhardened, and the few scattered ones come from all
// directions and lose less energy.
constexpr Geometry kAirSource = {-0.35, 0.9, 1.0};

struct ComponentSource {
  std::string_view name;
  int32_t nuclideCode;
  double countRate;  // counts per second of one unit, all energies
  const GammaLine* firstLine;
  const GammaLine* lastLine;
  Geometry geometry;
};

// Count rates of a 3" x 3" crystal about one metre above a flat half-space
// source: typical soils (K 400, U 35, Th 40 Bq/kg) give about 2500 cps, 1300
// of them in the analysis window. Radon's daughters emit every uranium-series
// line but the first (186 keV, radium-226 itself, above radon); 15 Bq/m^3 of
// radon in the air, a common level near the ground, adds about 3 % to the
// window counts of such soils.
const ComponentSource kComponentSources[SpectrumModel::kComponents] = {
    {"K40", 19040, 2.2, std::begin(kPotassiumLines), std::end(kPotassiumLines), kGroundSource},
    {"U238", 92238, 20.0, std::begin(kUraniumLines), std::end(kUraniumLines), kGroundSource},
    {"Th232", 90232, 26.0, std::begin(kThoriumLines), std::end(kThoriumLines), kGroundSource},
    {"Cosmics", 99001, 90.0, nullptr, nullptr, kGroundSource},
    {"Rn222", 88222, 4.5, std::begin(kUraniumLines) + 1, std::end(kUraniumLines), kAirSource}};

constexpr int kSubSamples = 4;  // density samples per keV
constexpr double kElectronMassKeV = 511.0;
constexpr double kFwhmToSigma = 1.0 / 2.3548200450309493;

// The resolution the tables are drawn with: the model's FWHM times `factor`
// at every energy. A factor of 1 multiplies exactly, so the healthy detector's
// tables are the same with or without it.
struct Resolution {
  double factor;

  double sigmaAt(double energyKeV) const {
    return factor * SpectrumModel::resolutionFwhm(std::max(energyKeV, 1.0)) * kFwhmToSigma;
  }
};

// The discriminator of the MCA: nothing is counted below about 28 keV.
double threshold(double energyKeV) { return 1.0 / (1.0 + std::exp(-(energyKeV - 28.0) / 4.0)); }

// 1 well below `edge`, 0 well above, blurred by the detector resolution there.
double fallingEdge(double energyKeV, double edge, const Resolution& resolution) {
  return 0.5 * std::erfc((energyKeV - edge) / (std::sqrt(2.0) * resolution.sigmaAt(edge)));
}

double photopeak(double energyKeV, double lineKeV, const Resolution& resolution) {
  const double z = (energyKeV - lineKeV) / resolution.sigmaAt(lineKeV);
  return std::abs(z) > 8.0 ? 0.0 : std::exp(-0.5 * z * z);
}

// Single Compton scattering in the crystal, rising towards the Compton edge,
// plus a low plateau of multiple scattering between the edge and the peak.
double comptonContinuum(double energyKeV, double lineKeV, const Resolution& resolution) {
  const double x = 2.0 * lineKeV / kElectronMassKeV;
  const double comptonEdge = lineKeV * x / (1.0 + x);
  const double r = energyKeV / comptonEdge;
  const double single = (1.0 + r * r) * fallingEdge(energyKeV, comptonEdge, resolution);
  const double multiple = std::max(
      0.0, fallingEdge(energyKeV, lineKeV, resolution) - fallingEdge(energyKeV, comptonEdge, resolution));
  return (single + 0.25 * multiple) * threshold(energyKeV);
}

// Photons scattered in the ground and the air before they reach the crystal:
// a continuum rising towards low energies, with the backscatter hump.
double scatteredContinuum(double energyKeV, double lineKeV, double falloff, const Resolution& resolution) {
  const double backscatter = lineKeV / (1.0 + 2.0 * lineKeV / kElectronMassKeV);
  const double hump = (energyKeV - backscatter) / (0.15 * backscatter + 10.0);
  const double body = std::exp(-energyKeV / (falloff * lineKeV + 40.0)) + 0.08;
  return (body * fallingEdge(energyKeV, 0.97 * lineKeV, resolution) + 0.6 * std::exp(-0.5 * hump * hump)) *
         threshold(energyKeV);
}

double backgroundDensity(double energyKeV) {
  return (std::exp(-energyKeV / 180.0) + 0.05 * std::exp(-energyKeV / 1500.0) + 0.004) * threshold(energyKeV);
}

// Samples `shape` at the midpoints of the fine grid and adds it to `density`
// scaled to the total `weight`.
template <typename Shape>
void addShape(std::vector<double>& density, double weight, Shape shape) {
  std::vector<double> samples(density.size());
  double total = 0.0;
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = shape((i + 0.5) / kSubSamples);
    total += samples[i];
  }
  if (total <= 0.0) return;
  for (size_t i = 0; i < samples.size(); ++i) density[i] += weight * samples[i] / total;
}

// Density of component c on the fine grid, unnormalised.
std::vector<double> componentDensity(const ComponentSource& source, const Resolution& resolution) {
  std::vector<double> density(static_cast<size_t>(SpectrumModel::kMaxEnergyKeV) * kSubSamples);
  if (source.firstLine == nullptr) {
    addShape(density, 1.0, backgroundDensity);
    return density;
  }
  const Geometry& geometry = source.geometry;
  for (const GammaLine* line = source.firstLine; line != source.lastLine; ++line) {
    const double e0 = line->energyKeV;
    const double weight = line->yield * std::pow(e0 / 662.0, geometry.fluxExponent);
    const double peakShare = std::clamp(0.5 * std::sqrt(662.0 / e0), 0.15, 0.85);
    const double direct = weight * geometry.unscatteredShare;
    addShape(density, direct * peakShare, [&](double e) { return photopeak(e, e0, resolution); });
    addShape(density, direct * (1.0 - peakShare),
             [&](double e) { return comptonContinuum(e, e0, resolution); });
    addShape(density, weight * (1.0 - geometry.unscatteredShare),
             [&](double e) { return scatteredContinuum(e, e0, geometry.scatterFalloff, resolution); });
  }
  return density;
}

}  // namespace

SpectrumModel::SpectrumModel(double resolutionFactor) : cumulative_(kMaxEnergyKeV + 1, Amounts{}) {
  const Resolution resolution{resolutionFactor};
  for (int c = 0; c < kComponents; ++c) {
    const std::vector<double> density = componentDensity(kComponentSources[c], resolution);
    double sum = 0.0;
    for (int e = 0; e < kMaxEnergyKeV; ++e) {
      for (int s = 0; s < kSubSamples; ++s) sum += density[e * kSubSamples + s];
      cumulative_[e + 1][c] = sum;
    }
    const double scale = kComponentSources[c].countRate / sum;
    for (Amounts& entry : cumulative_) entry[c] *= scale;
  }
}

std::string_view SpectrumModel::componentName(int c) { return kComponentSources[c].name; }

int32_t SpectrumModel::nuclideCode(int c) { return kComponentSources[c].nuclideCode; }

double SpectrumModel::resolutionFwhm(double energyKeV) { return 0.07 * std::sqrt(662.0 * energyKeV); }

SpectrumModel::EnergySpectrum SpectrumModel::standardSpectrum(int c) const {
  EnergySpectrum spectrum{};
  const int step = static_cast<int>(kBinWidthKeV);
  for (int j = 0; j < kEnergyBins; ++j) {
    spectrum[j] = static_cast<float>(cumulative_[(j + 1) * step][c] - cumulative_[j * step][c]);
  }
  return spectrum;
}

double SpectrumModel::cumulativeRate(int c, double energyKeV) const {
  Amounts unit{};
  unit[c] = 1.0;
  return mixedCumulative(unit, energyKeV);
}

double SpectrumModel::mixedCumulative(const Amounts& amounts, double energyKeV) const {
  if (!(energyKeV > 0.0)) return 0.0;
  const double top = kMaxEnergyKeV;
  const double e = std::min(energyKeV, top);
  const int i = std::min(static_cast<int>(e), kMaxEnergyKeV - 1);
  const double f = e - i;
  const Amounts& lo = cumulative_[i];
  const Amounts& hi = cumulative_[i + 1];
  double sum = 0.0;
  for (int c = 0; c < kComponents; ++c) sum += amounts[c] * (lo[c] + f * (hi[c] - lo[c]));
  return sum;
}

void SpectrumModel::expectedChannelCounts(const Amounts& amounts, double liveTime, const EnergyScale& scale,
                                          std::vector<double>& out) const {
  double below = mixedCumulative(amounts, scale.edge(0) * kBinWidthKeV);
  for (size_t k = 0; k < out.size(); ++k) {
    const double upTo = mixedCumulative(amounts, scale.edge(static_cast<int>(k) + 1) * kBinWidthKeV);
    out[k] = liveTime * (upTo - below);
    below = upTo;
  }
}

}  // namespace ostra
