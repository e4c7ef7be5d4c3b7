/*
 * Holds and round-trips five host and version texts of the acquisition system. appendJSONString
 * writes them under fixed keys, and readFromJSON reads the same keys, defaulting each to empty.
 * Reading turns an OstraError into false instead of propagating it, and never sets the id. clone
 * uses the constructor rather than the JSON text, and isIdentical compares all five texts.
 */
#include "model/record_system.h"

#include "util/error.h"
#include "util/json_object_writer.h"

namespace ostra {

TRecordSystem::TRecordSystem(std::string hostName, std::string dorvakId,
                             std::string objectVersion, std::string carrierVersion,
                             std::string psuVersion)
    : FHostName(std::move(hostName)),
      FDorvakID(std::move(dorvakId)),
      FObjectVersion(std::move(objectVersion)),
      FCarrierVersion(std::move(carrierVersion)),
      FPSUVersion(std::move(psuVersion)) {}

void TRecordSystem::appendJSONString(std::string& out) const {
  TJSONObjectWriter writer(out);
  writer.id(FId);
  // These key spellings, capitals included, must stay equal to those in readFromJSON. A mismatch
  // gives no error; the round trip just yields empty texts from the defaults.
  writer.text("Hostname", FHostName);
  writer.text("DorvakID", FDorvakID);
  writer.text("objectVersion", FObjectVersion);
  writer.text("CarrierVersion", FCarrierVersion);
  writer.text("PSUVersion", FPSUVersion);
  writer.close();
}

bool TRecordSystem::readFromJSON(const json::Value& jsonValue) {
  try {
    FHostName = json::readText(jsonValue, "Hostname", "");
    FDorvakID = json::readText(jsonValue, "DorvakID", "");
    FObjectVersion = json::readText(jsonValue, "objectVersion", "");
    FCarrierVersion = json::readText(jsonValue, "CarrierVersion", "");
    FPSUVersion = json::readText(jsonValue, "PSUVersion", "");
  } catch (const OstraError&) {
    return false;
  }
  return true;
}

bool TRecordSystem::isIdentical(const TRecordSystem& system) const {
  return FHostName == system.FHostName && FDorvakID == system.FDorvakID &&
         FObjectVersion == system.FObjectVersion &&
         FCarrierVersion == system.FCarrierVersion && FPSUVersion == system.FPSUVersion;
}

std::unique_ptr<TRecordSystem> TRecordSystem::clone() const {
  // Built through the constructor, so the copy does not depend on reading succeeding.
  return std::make_unique<TRecordSystem>(FHostName, FDorvakID, FObjectVersion,
                                         FCarrierVersion, FPSUVersion);
}

}  // namespace ostra
