#include "win32/accessible_name.h"

// The annotation service's class and property ids are defined here.
#include <initguid.h>
#include <oleacc.h>

namespace win32 {

namespace {

IAccPropServices* annotationService() {
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                              reinterpret_cast<void**>(&services)))) {
    return nullptr;
  }
  return services;
}

}  // namespace

void annotateAsButton(HWND window, const std::wstring& name) {
  IAccPropServices* services = annotationService();
  if (services == nullptr) return;
  services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, name.c_str());
  VARIANT role;
  VariantInit(&role);
  role.vt = VT_I4;
  role.lVal = ROLE_SYSTEM_PUSHBUTTON;
  services->SetHwndProp(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_ROLE, role);
  services->Release();
}

void clearAnnotation(HWND window) {
  IAccPropServices* services = annotationService();
  if (services == nullptr) return;
  MSAAPROPID props[] = {PROPID_ACC_NAME, PROPID_ACC_ROLE};
  services->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, props, 2);
  services->Release();
}

}  // namespace win32
