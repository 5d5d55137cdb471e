WITH
  {% if block_number is defined %}
  max_timestamp AS (
    SELECT MAX(timestamp) as timestamp
    FROM blocks
    WHERE number <= '{{ block_number }}'
  ),
  log_timestamp AS (
    SELECT MAX(block_timestamp) as latest_timestamp
    FROM
      ethereum.logs, max_timestamp
    WHERE
      topic0_signature IN ('0xc42079f9', '0x98636036')
      AND address = lower('0x{{ contract_address }}')
      AND block_timestamp <= max_timestamp.timestamp
  )
  {% else %}
  log_timestamp AS (
    SELECT MAX(block_timestamp) as latest_timestamp
    FROM
      ethereum.logs
    WHERE
      topic0_signature IN ('0xc42079f9', '0x98636036')
      AND address = lower('0x{{ contract_address }}')
      {% if date is defined %}
      AND block_timestamp <= '{{ date }}'
      {% endif %}
  )
  {% endif %}
SELECT
    block_timestamp,
    block_number,
    topics,
    data
FROM
    ethereum.logs, log_timestamp
WHERE
    address = lower('0x{{ contract_address }}')
    AND topic0_signature IN (
        '0xc42079f9', -- Swap
        '0x98636036'  -- Initialize
    )
    AND block_timestamp = latest_timestamp
ORDER BY
    block_number DESC,
    log_index DESC
LIMIT 1
