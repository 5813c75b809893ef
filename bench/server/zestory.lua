-- wrk script for zestory-server. Settings come from the environment (set by run.sh):
--   ZESTORY_BENCH_MODE   read | write | login | baseline
--   ZESTORY_BENCH_KEY    the server's API key
--   ZESTORY_BENCH_USERS  size of the pool of players (seeded beforehand by run.sh)
--   ZESTORY_BENCH_RATE   optional: total requests per second to pace to (0 = as fast as possible)
--   ZESTORY_BENCH_THREADS the -t value, needed to split the rate between threads
local ffi = require("ffi")
ffi.cdef [[
  typedef struct { long tv_sec; long tv_nsec; } zestory_timespec;
  int clock_gettime(int clk_id, zestory_timespec *tp);
]]
local ts = ffi.new("zestory_timespec")
local function now_ms()
  ffi.C.clock_gettime(1, ts) -- CLOCK_MONOTONIC
  return tonumber(ts.tv_sec) * 1000 + tonumber(ts.tv_nsec) / 1e6
end

local mode = os.getenv("ZESTORY_BENCH_MODE") or "read"
local key = os.getenv("ZESTORY_BENCH_KEY") or ""
local users = tonumber(os.getenv("ZESTORY_BENCH_USERS") or "1000")
local rate = tonumber(os.getenv("ZESTORY_BENCH_RATE") or "0")
local nthreads = tonumber(os.getenv("ZESTORY_BENCH_THREADS") or "1")

local function enc(s)
  return (tostring(s):gsub("[^%w%-%._~]", function(c)
    return string.format("%%%02X", string.byte(c))
  end))
end

local function form(action, fields)
  local parts = { "api_key=" .. enc(key), enc(action) .. "=true" }
  for i = 1, #fields, 2 do
    parts[#parts + 1] = enc(fields[i]) .. "=" .. enc(fields[i + 1])
  end
  return table.concat(parts, "&")
end

local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local function post(body)
  return wrk.format("POST", wrk.path, headers, body)
end

local function player(i)
  return "bench-player-" .. i
end

-- The login chain of the game, in its order (the client sends them one after another).
local function login_sequence(uid)
  return {
    form("set_login_data", { "user_id", uid, "email", uid .. "@example.com", "first_name", "Bench",
      "last_name", "Player", "photo_url", "https://example.com/photo.jpg" }),
    form("get_all_user_data", { "user_id", uid }),
    form("get_user_numbers", { "user_id", uid }),
    form("get_currency", { "user_id", uid }),
    form("get_count_down", { "user_id", uid }),
    form("get_user_data_scratch", { "user_id", uid }),
    form("get_special_tickets", { "user_id", uid }),
  }
end

local sequence, step = nil, 0
local errors = 0
local next_slot = nil
local interval = nil

function init(args)
  math.randomseed(os.time() + math.floor(now_ms()))
  if rate > 0 then
    interval = 1000 * nthreads / rate -- milliseconds between two sends of this thread
  end
end

function request()
  if mode == "baseline" then
    return post(form("get_currency", { "user_id", player(1) }))
  elseif mode == "read" then
    return post(form("get_currency", { "user_id", player(math.random(users)) }))
  elseif mode == "write" then
    return post(form("update_user_data_scratch", { "user_id", player(math.random(users)),
      "currency1", tostring(math.random(0, 100000)), "currency2", string.format("%.1f", math.random() * 100),
      "tickets", tostring(math.random(0, 50)) }))
  else
    if sequence == nil or step >= #sequence then
      sequence, step = login_sequence(player(math.random(users))), 0
    end
    step = step + 1
    return post(sequence[step])
  end
end

-- Paces the thread's sends to one every `interval` ms when a rate is asked for. wrk is a closed
-- loop, so this only holds while every connection has its reply back before its next slot; run.sh
-- gives it enough connections for that at half of the peak rate.
function delay()
  if not interval then
    return 0
  end
  local now = now_ms()
  if next_slot == nil or next_slot < now - interval then
    next_slot = now
  end
  local wait = next_slot - now
  next_slot = next_slot + interval
  return wait > 0 and wait or 0
end

function response(status, headers, body)
  if status ~= 200 or (mode ~= "baseline" and body:find("Error!", 1, true)) then
    errors = errors + 1
    wrk.thread:set("errors", errors)
    if errors <= 3 then
      io.stderr:write("bad reply " .. status .. ": " .. body:sub(1, 120) .. "\n")
    end
  end
end

-- wrk keeps one Lua state per thread; done() runs in another, so it reads the counts back.
local threads = {}
function setup(thread)
  threads[#threads + 1] = thread
end

function done(summary, latency, requests)
  local bad = 0
  for _, t in ipairs(threads) do
    bad = bad + (t:get("errors") or 0)
  end
  local secs = summary.duration / 1e6
  io.write(string.format("ZESTORY rps=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f requests=%d bad=%d\n",
    summary.requests / secs, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    latency.max / 1000, summary.requests, bad))
end

