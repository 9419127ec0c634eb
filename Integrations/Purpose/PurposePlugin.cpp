#include "PurposePlugin.hpp"

#include "PurposeShareJob.hpp"

#include <KPluginFactory>

namespace plenwick {

PurposePlugin::PurposePlugin(QObject* parent, const QVariantList& arguments)
    : Purpose::PluginBase(parent) {
    Q_UNUSED(arguments)
}

Purpose::Job* PurposePlugin::createJob() const {
    return new PurposeShareJob();
}

} // namespace plenwick

// The factory Purpose loads; its macro takes the class name unqualified.
using plenwick::PurposePlugin;
K_PLUGIN_CLASS_WITH_JSON(PurposePlugin, "plenwickplugin.json")

#include "PurposePlugin.moc"
