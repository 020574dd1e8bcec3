import os

from hypothesis import HealthCheck, settings

settings.register_profile(
    "default", max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow]
)
# A long fuzzing run, the slow tests included:
#   HYPOTHESIS_PROFILE=long python3.12 -m pytest tests -m "slow or not slow" -k differential
settings.register_profile(
    "long", max_examples=20_000, deadline=None, suppress_health_check=[HealthCheck.too_slow]
)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "default"))


def pytest_configure(config):
    # tools/sanitize sets this: make sure the instrumented build is the one under test.
    expected = os.environ.get("MORVANE_EXPECT_BUILD")
    if expected:
        import morvane

        location = os.path.realpath(morvane.__file__)
        if not location.startswith(os.path.realpath(expected)):
            raise RuntimeError(f"testing {location}, not the build in {expected}")
