{% if db_version.provider == "celerdata" %}
{% set traces_with_version = "iceberg_catalog_glue.ethereum.traces_v4_1" %}
{% elif db_version.provider == "community" %}
{% set traces_with_version = "ethereum.traces_v4_1" %}
{% else %}
{{ throw(message="db_version with provider not supported") }}
{% endif %}
with
    {% if begin_block_number is defined or end_block_number is defined %}
    months as (
      select month_ts from ethereum.month_partitions where
      {% if begin_block_number is defined and end_block_number is defined %}
          (min_number between '{{ begin_block_number }}' and '{{ end_block_number }}')
       or (max_number between  '{{ begin_block_number }}' and '{{ end_block_number }}')
       or ('{{ begin_block_number }}' between min_number and ifnull(max_number, '{{ end_block_number }}'))
       or ('{{ end_block_number }}' between min_number and ifnull(max_number, '{{ end_block_number }}'))
      {% endif %}
      {% if begin_block_number is defined and not end_block_number is defined %}
       max_number >= '{{ begin_block_number }}' or max_number is null
      {% endif %}
      {% if not begin_block_number is defined and end_block_number is defined %}
       min_number <= '{{ end_block_number }}'
      {% endif %}
    ),
    {% endif %}
    raw_traces as (
                SELECT tx_hash,
                       tx_from,
                       tx_index,
                       hex_to_bigint(`tx_value`)                          AS `tx_value`,
                       block_number,
                       block_timestamp,
                       `from`,
                       `to`,
                       `input`,
                       `output`,
                       hex_to_bigint(if(`value` = 'null', NULL, `value`)) AS `value`,
                       CAST((if(`error` = 'null', FALSE,
                                ifnull(`error`, FALSE))) AS BOOLEAN)      AS `error`,
                       CAST(`parent_error` AS BOOLEAN)                    AS `parent_error`,
                       `trace_address`,
                       `subtraces`,
                       `month_ts`
                FROM {{ traces_with_version }}
                WHERE (NOT `is_backward`)
                  AND (`month_ts` >= '2021-01-01')),
    traces as (select traces.block_number,
                      traces.block_timestamp,
                      traces.tx_index,          {# index of the transaction, not of the call in the block; cf special ordering #}
                      traces.tx_from,
                      left(hex(left(traces.input, 4)), 8) as selector,
                      traces.input,
                      traces.tx_hash,
                      traces.trace_address      {# required to order the tx_index according nested call addresses #}
                from raw_traces as traces
                    join ethereum_uniswapv3_1.pools as pools on pools.pool = lower('0x{{ contract_address }}')
                    {% if begin_block_number is defined or end_block_number is defined %}
                    join months as b on traces.month_ts = b.month_ts
                    {% endif %}
                where traces.`to` = lower('0x{{ contract_address }}')
                  and traces.month_ts >= date_trunc('MONTH', pools.created_at_block_timestamp)
                  and traces.error = 0 and traces.parent_error = 0
                  and left(hex(left(traces.input, 4)), 8) IN ({% for val in function_selection %}'{{ val }}'{% if not loop.last %}, {% endif %}{% endfor %})
                  {% if begin_timestamp is defined %} AND traces.block_timestamp >= '{{ begin_timestamp }}' and traces.month_ts >= date_trunc('MONTH', '{{ begin_timestamp }}') {% endif %}
                  {% if end_timestamp is defined %} AND traces.block_timestamp <= '{{ end_timestamp }}' and traces.month_ts <= date_trunc('MONTH', '{{ end_timestamp }}') {% endif %}
                  {% if begin_block_number is defined %} AND traces.block_number >= '{{ begin_block_number }}' {% endif %}
                  {% if end_block_number is defined %} AND traces.block_number <= '{{ end_block_number }}' {% endif %}
    )
select block_timestamp                                  as call_block_time,
       block_number                                     as call_block_number,
       tx_index                                         as call_tx_index, {# index of the transaction, not of the call in the block; cf special ordering #}
       tx_from                                          as `from`,
       CASE
       WHEN selector = '3C8A7D8D' THEN LEFT(input, 4 + 4*32) -- MINT: 4*32 bytes (selector + data)
       WHEN selector = 'A34123A7' THEN LEFT(input, 4 + 3*32) -- BURN: 3*32 bytes (selector + data)
       WHEN selector = '128ACB08' THEN LEFT(input, 4 + 4*32) -- SWAP: 4*32 bytes (selector + data)
       WHEN selector = '4F1EB3D8' THEN LEFT(input, 4 + 5*32) -- COLLECT: 5*32 bytes (selector + data)
       END as call_data_inputs
       {# tx_hash                                          as call_tx_hash, #}
from traces
order by call_block_number, call_tx_index, array_map(x -> cast(x as integer), split(trace_address,'.'))
{% if limit is defined %} LIMIT {{ limit }}{% endif %}
{% if offset is defined %} OFFSET {{ offset }} {% endif %}
