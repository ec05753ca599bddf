-- The counting loop of 30000 passes (add 1, compare, break), as Lua is
-- written: a local counter. Run it RUNS times (first argument, default 1)
-- and print the median seconds per pass, timed from inside. Lua 5.4 and
-- LuaJIT run it alike.
local runs = tonumber(arg[1]) or 1
local times = {}
for r = 1, runs do
  local t0 = os.clock()
  local num1 = 0
  while true do
    num1 = num1 + 1
    if num1 >= 30000 then break end
  end
  times[r] = os.clock() - t0
end
table.sort(times)
print(times[math.floor((runs + 1) / 2)] / 30000)
