/*
 * Claims this application's single instance for the session and turns each later launch's
 * activation into the activated signal on this object's thread; the instance kept here holds the
 * claim until the object goes.
 */
#include "ApplicationInstance.hpp"

#include "PlatformServices/CrossThreadCall.hpp"

#include <QMetaObject>

namespace plenwick {

ApplicationInstance::ApplicationInstance(QObject* parent) : QObject(parent) {}

// The bus thread is joined with m_instance, before QObject forgets the events posted to us.
ApplicationInstance::~ApplicationInstance() = default;

Expected<SingleInstance::Outcome, SingleInstance::Failure>
ApplicationInstance::claim(const SingleInstance::Activation& launch) {
    SingleInstance::Claim claimed = PLENWICK_TRY(SingleInstance::claim(
        applicationID, launch, [this](const SingleInstance::Activation& activation) {
            // The queued call emits on this object's thread rather than the bus thread, and the
            // token is copied because the activation reference does not outlive the callback.
            QMetaObject::invokeMethod(this,
                                      CrossThreadCall([this, token = activation.activationToken] {
                                          emit activated(token);
                                      }),
                                      Qt::QueuedConnection);
        }));
    // A failed claim returns early through PLENWICK_TRY, so only a successful claim is stored.
    m_instance = std::move(claimed.instance);
    return claimed.outcome;
}

} // namespace plenwick
