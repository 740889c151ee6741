/*
 * Ties the registration library to one document and holds the replaceable alignment call; both
 * scoped classes swap a program-wide setting in their constructor and put the earlier one back in
 * their destructor, so nested objects must end in reverse order.
 */
#include "app/coreg/DocumentRegistration.h"

#include "app/document/QtMendrelDoc.h"
#include "coreg/RegistrationDriver.h"

#include <utility>

namespace {

// A function-local static, so it is initialised on first use.
RegistrationCall& installedRegistrationCall() {
    static RegistrationCall call = runMultiScaleAlignment;
    return call;
}

} // namespace

DocumentRegistrationHost::DocumentRegistrationHost(QtMendrelDoc& document)
    : document(document), previous(registrationHost()) {
    setRegistrationHost(this);
}

DocumentRegistrationHost::~DocumentRegistrationHost() {
    setRegistrationHost(previous);
}

void DocumentRegistrationHost::storeRegistrationMatrix(const C3dMatrix& matrix) {
    document.registrationMatrix = matrix;
}

const RegistrationCall& registrationCall() {
    return installedRegistrationCall();
}

ScopedRegistrationCall::ScopedRegistrationCall(RegistrationCall call)
    : previous(std::exchange(installedRegistrationCall(), std::move(call))) {}

ScopedRegistrationCall::~ScopedRegistrationCall() {
    installedRegistrationCall() = std::move(previous);
}
