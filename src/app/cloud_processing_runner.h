#pragma once

#include "app/processing_runner.h"
#include "cloud/api_client.h"
#include "cloud/cloud_pipeline.h"
#include "cloud/sleeper.h"

#include <functional>

namespace kavri::app {

// Builds the cloud job runner of one run, bound to the folders of one account.
using CloudPipelineFactory = std::function<cloud::CloudPipeline(const AccountRoot&)>;

// Pipelines on `client`, with `sleep` between polls (every `pollSeconds`;
// the application uses 3.0 s).
CloudPipelineFactory cloudPipelines(std::function<cloud::APIClient()> client, cloud::Sleeper sleep = cloud::sleepFor,
                                    double pollSeconds = 3.0);

// Runs on the cloud job runner, built for each run with the folders of the
// account the run started in and `sleep` between polls (every
// `pollSeconds`; the application uses 3.0 s).
ProcessingRunnerFactory cloudProcessingRunners(std::function<cloud::APIClient()> client,
                                               cloud::Sleeper sleep = cloud::sleepFor, double pollSeconds = 3.0);

} // namespace kavri::app
