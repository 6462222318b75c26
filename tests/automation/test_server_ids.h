// Identities of the tests' in-process server.
#pragma once

#include "automation/types.h"

namespace testserver {

inline constexpr automation::Guid kClsid = automation::guidOf("{A5F297DA-4385-4660-A177-8C07C7064E93}");
inline constexpr automation::Guid kIid = automation::guidOf("{970E4648-D2E5-4CD6-A63C-50617F7FEE34}");
inline constexpr automation::Guid kLibId = automation::guidOf("{2487D29D-7AA5-4D27-BA27-6E2074ECC036}");
// Served by the same factory, after the module has asked the runtime to free unused libraries: what
// another thread may do at that moment.
inline constexpr automation::Guid kClsidFreeing = automation::guidOf("{5C0B1E5A-7F0D-4B8E-9E61-2D4C3B7A9F10}");
inline constexpr const char* kProgId = "JBXTest.Counter.1";
inline constexpr automation::DISPID kDispidValue = 1;
inline constexpr automation::DISPID kDispidFill = 2;
inline constexpr automation::DISPID kDispidAsk = 3;

}  // namespace testserver
