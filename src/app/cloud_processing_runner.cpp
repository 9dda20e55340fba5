#include "app/cloud_processing_runner.h"

#include "cloud/cloud_pipeline.h"

namespace kavri::app {

namespace {

class CloudProcessingRunner : public ProcessingRunner {
public:
    explicit CloudProcessingRunner(cloud::CloudPipeline pipeline) : m_pipeline(std::move(pipeline)) {}

    QCoro::Task<void> runProcess(Project project, bool resume, Progress progress, CancellationToken cancel) override
    {
        cloud::CloudPipeline::ProcessProgress report = [progress](const ProcessPipeline::Progress& p) {
            if (progress) progress(p.fraction);
        };
        // The review is built later from the downloaded documents.
        auto running = m_pipeline.runProcess(std::move(project), resume, report, cancel);
        co_await std::move(running);
    }

private:
    cloud::CloudPipeline m_pipeline;
};

} // namespace

ProcessingRunnerFactory cloudProcessingRunners(std::function<cloud::APIClient()> client, cloud::Sleeper sleep,
                                               double pollSeconds)
{
    return [client = std::move(client), sleep = std::move(sleep),
            pollSeconds](const AccountRoot& root) -> std::unique_ptr<ProcessingRunner> {
        const cloud::APIClient api = client();
        cloud::JobPoller poller{api};
        poller.sleep = sleep;
        cloud::CloudPipeline pipeline{api,
                                      poller,
                                      cloud::UploadManager(api, MeasurementsExporter{root.workspace, {}, {}}),
                                      root.workspace,
                                      root.profiles,
                                      root.jobs(),
                                      pollSeconds};
        return std::make_unique<CloudProcessingRunner>(std::move(pipeline));
    };
}

} // namespace kavri::app
