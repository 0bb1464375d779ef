-- wrk script: every request is one tools/call to the MCP endpoint.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("PIXMORA_MCP_TOKEN")
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"x":1}}}'

function response(status, headers, body)
  if status ~= 200 then
    error("status " .. status)
  end
end

function done(summary, latency, requests)
  io.write(string.format("tools/call latency: p50 %.0f us, p95 %.0f us, p99 %.0f us over %d requests\n",
    latency:percentile(50), latency:percentile(95), latency:percentile(99), summary.requests))
end
