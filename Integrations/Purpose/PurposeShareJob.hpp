#pragma once

#include <Purpose/Job>

namespace plenwick {

// Starts plenwick-share with the files of the job's "urls" and finishes as soon as it runs: the
// share shows its own progress and outcome, and outlives the application that asked for it.
class PurposeShareJob final : public Purpose::Job {
    Q_OBJECT
public:
    using Purpose::Job::Job;

    void start() override;

private:
    void launch();
};

} // namespace plenwick
