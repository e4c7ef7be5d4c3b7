#ifndef OSTRA_MODEL_RECORD_SYSTEM_H_
#define OSTRA_MODEL_RECORD_SYSTEM_H_

#include <memory>
#include <string>

#include "model/record_generic.h"

namespace ostra {

// Host and version data of the acquisition system that wrote a data file; one
// per project. Its id is never read: the JSON text carries one only when a
// caller set it. Reading catches every JSON error and reports false.
class TRecordSystem : public TRecordGeneric {
 public:
  TRecordSystem() = default;
  TRecordSystem(std::string hostName, std::string dorvakId, std::string objectVersion,
                std::string carrierVersion, std::string psuVersion);

  const std::string& hostName() const { return FHostName; }
  void setHostName(std::string value) { FHostName = std::move(value); }
  const std::string& dorvakId() const { return FDorvakID; }
  void setDorvakId(std::string value) { FDorvakID = std::move(value); }
  const std::string& objectVersion() const { return FObjectVersion; }
  void setObjectVersion(std::string value) { FObjectVersion = std::move(value); }
  const std::string& carrierVersion() const { return FCarrierVersion; }
  void setCarrierVersion(std::string value) { FCarrierVersion = std::move(value); }
  const std::string& psuVersion() const { return FPSUVersion; }
  void setPsuVersion(std::string value) { FPSUVersion = std::move(value); }

  void appendJSONString(std::string& out) const override;
  // The five texts, each optional (default empty). False when a value does not
  // convert; the fields read before it keep their new values.
  bool readFromJSON(const json::Value& jsonValue) override;

  using TRecordGeneric::isIdentical;
  // All five texts equal; ids play no part.
  bool isIdentical(const TRecordSystem& system) const;
  // The five texts, id -1.
  std::unique_ptr<TRecordSystem> clone() const;

 private:
  std::string FHostName;
  std::string FDorvakID;
  std::string FObjectVersion;
  std::string FCarrierVersion;
  std::string FPSUVersion;
};

}  // namespace ostra

#endif  // OSTRA_MODEL_RECORD_SYSTEM_H_
