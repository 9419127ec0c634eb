#pragma once

#include <Purpose/PluginBase>

namespace plenwick {

// Plenwick in KDE's Share menu: Purpose lists it for images and asks it for a job when the user
// picks it.
class PurposePlugin final : public Purpose::PluginBase {
    Q_OBJECT
public:
    PurposePlugin(QObject* parent, const QVariantList& arguments);

    Purpose::Job* createJob() const override;
};

} // namespace plenwick
