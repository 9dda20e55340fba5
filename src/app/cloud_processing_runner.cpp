/*
 * Adapts cloud::CloudPipeline to the ProcessingRunner interface. Both free functions return
 * closures: one builds a pipeline from an account root, the other wraps such a pipeline in a
 * runner that owns it. `client` is called when a closure runs, not when the factory is made, so
 * each run works with the API client of that moment.
 */
#include "app/cloud_processing_runner.h"

#include "cloud/cloud_pipeline.h"

namespace kavri::app {

namespace {

class CloudProcessingRunner : public ProcessingRunner {
public:
    explicit CloudProcessingRunner(cloud::CloudPipeline pipeline) : m_pipeline(std::move(pipeline)) {}

    QCoro::Task<void> runProcess(Project project, bool resume, Progress progress, CancellationToken cancel) override
    {
        // The caller's callback may be empty, and calling an empty std::function throws, hence the
        // check at each report.
        cloud::CloudPipeline::ProcessProgress report = [progress](const ProcessPipeline::Progress& p) {
            if (progress) progress(p.fraction);
        };
        // The review is built later from the downloaded documents.
        auto running = m_pipeline.runProcess(std::move(project), resume, report, cancel);
        // A failure of the pipeline is rethrown here and reaches the caller unchanged.
        co_await std::move(running);
    }

private:
    cloud::CloudPipeline m_pipeline;
};

} // namespace

CloudPipelineFactory cloudPipelines(std::function<cloud::APIClient()> client, cloud::Sleeper sleep, double pollSeconds)
{
    return [client = std::move(client), sleep = std::move(sleep), pollSeconds](const AccountRoot& root) {
        // One client for the poller, the uploads and the pipeline, so a run does not mix two.
        const cloud::APIClient api = client();
        cloud::JobPoller poller{api};
        poller.sleep = sleep;
        return cloud::CloudPipeline{api,
                                    poller,
                                    cloud::UploadManager(api, MeasurementsExporter{root.workspace, {}, {}}),
                                    root.workspace,
                                    root.profiles,
                                    root.jobs(),
                                    pollSeconds};
    };
}

ProcessingRunnerFactory cloudProcessingRunners(std::function<cloud::APIClient()> client, cloud::Sleeper sleep,
                                               double pollSeconds)
{
    return [pipelines = cloudPipelines(std::move(client), std::move(sleep), pollSeconds)](
               const AccountRoot& root) -> std::unique_ptr<ProcessingRunner> {
        return std::make_unique<CloudProcessingRunner>(pipelines(root));
    };
}

} // namespace kavri::app
