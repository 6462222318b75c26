// A member that must fail as an automation error (rather than with a result) throws this; the
// control's Invoke turns it into DISP_E_EXCEPTION with the code and description in the ExcepInfo.
#pragma once

#include <stdexcept>
#include <string>

#include "automation/types.h"

namespace jbx {

class AutomationError : public std::runtime_error {
public:
    AutomationError(automation::HRESULT code, const std::string& description)
        : std::runtime_error(description), code_(code) {}
    automation::HRESULT code() const { return code_; }

private:
    automation::HRESULT code_;
};

}  // namespace jbx
