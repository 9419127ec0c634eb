#include "PurposePlugin.hpp"

#include "PurposeShareJob.hpp"

#include <KPluginFactory>

namespace plenwick {

// Purpose hands a plugin no arguments; the factory still calls this form of constructor.
PurposePlugin::PurposePlugin(QObject* parent, const QVariantList&) : Purpose::PluginBase(parent) {}

Purpose::Job* PurposePlugin::createJob() const {
    return new PurposeShareJob();
}

} // namespace plenwick

// The factory Purpose loads; its macro takes the class name unqualified.
using plenwick::PurposePlugin;
K_PLUGIN_CLASS_WITH_JSON(PurposePlugin, "plenwickplugin.json")

#include "PurposePlugin.moc"
