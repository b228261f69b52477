// The answer to a job request, read the way the generation service reads a 200 answer: the
// body as text by its charset, the JSON object, its dump for the trace, then "jobId". Every
// failure on the way is one of our failures with its own text, so that the service can
// turn it into the user's text; the id, when there is one, is the answer's text.

#include "fuzz_support.h"

#include "backend/answers.h"
#include "backend/http.h"

namespace {

using tremolark::fuzz::expect;
namespace backend = tremolark::backend;

const QByteArray kContentTypes[] = {"application/json", "application/json; charset=utf-8", "text/plain",
                                    "application/json; charset=iso-8859-1", "application/json; charset=utf-16"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    backend::HttpAnswer answer;
    answer.statusCode = 200;
    answer.contentType = input.pick(kContentTypes);
    answer.bytes = input.rest();
    try {
        const QString body = answer.text();
        const backend::Json result = backend::parseJsonObject(body);
        expect(result.is_object(), "an answer that is not an object was taken");
        const QString traced = QString::fromStdString(result.dump());
        const std::optional<QString> jobId = backend::readJobId(result);
        if (jobId)
            expect(result.at("jobId").is_string() && QString::fromStdString(result.at("jobId").get<std::string>()) == *jobId,
                   "the job id is not the answer's text");
        else
            expect(!result.contains("jobId") || result.at("jobId").is_null(), "a job id in the answer was missed");
        (void)traced;
    } catch (const tremolark::Failure &) {
    } catch (const std::exception &other) {
        tremolark::fuzz::broken(std::string("a failure that is not ours: ") + other.what());
    }
    return 0;
}
